// Shatters its target: the picture is cut into a grid of pieces, each drawn by a
// visual object of its own in a scene of the effect's own, that fly outward in
// pseudo-random whole-degree directions and fade out over the duration.
#pragma once

#include "Core/Base/Vector2.h"
#include "Engine/Scene/VOEffect.h"

class Scene2D;

class PathEffect : public VOEffect {
public:
    PathEffect(u32 columns, u32 rows, i32 distance, u32 duration_ms);
    // Takes the pieces out of their scene and deletes them.
    ~PathEffect() override;

    // Builds the pieces and their paths from the target's current frame and drawn
    // corner, replaces the scene and starts; nobody is told. The target itself is left
    // as it is: its owner takes it off its own scene.
    void start() override;
    // Takes the pieces off the scene and destroys it, then tells the handlers. The
    // pieces stay allocated until the next start.
    void finish() override;
    // Moves and fades every piece; finishes once the elapsed time passes the duration
    // (a duration of 0 at the first step).
    void update(u32 dt_ms) override;

    // The next direction in whole degrees, 0..359, from the one sequence that every
    // shatter of the process shares.
    static u32 next_direction();
    // Back to the first direction of the sequence, as at program start (for tests).
    static void restart_directions();

    u32 piece_count() const { return _pieces.count(); }
    VisualObject *piece(u32 index) const { return _pieces[index]; }
    const Vector2<float> &piece_from(u32 index) const { return _from[index]; }
    const Vector2<float> &piece_to(u32 index) const { return _to[index]; }
    Scene2D *scene() const { return _scene; }

private:
    void _drop_scene();
    void _delete_pieces();

    u32 _columns;
    u32 _rows;
    i32 _distance;
    u32 _frame;
    Array<VisualObject *> _pieces;
    Array<Vector2<float>> _from;
    Array<Vector2<float>> _to;
    Scene2D *_scene;
};
