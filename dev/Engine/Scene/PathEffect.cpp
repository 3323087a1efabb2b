// Shattering: cutting the picture into pieces, their paths, the shared direction
// sequence, and the step that moves and fades the pieces.
#include "Engine/Scene/PathEffect.h"

#include "Engine/Scene/Scene2D.h"
#include "Engine/Scene/World2D.h"

#include <cmath>

namespace {

// The direction sequence: the same in every run of the program.
struct DirectionState {
    u32 s0 = 0xABCDABCDu, s1 = 0xDEADBEAFu, s2 = 0xBEBEBEBEu;
};

DirectionState &directions() {
    static DirectionState state;
    return state;
}

} // namespace

u32 PathEffect::next_direction() {
    DirectionState &s = directions();
    u32 t = s.s0 + s.s1 + s.s2;
    u32 result = s.s1 % 360;
    s.s0 = s.s1;
    s.s1 = s.s2;
    s.s2 = (t << 1) | ((t & 0x70000000u) ? 1u : 0u);
    return result;
}

void PathEffect::restart_directions() { directions() = DirectionState(); }

PathEffect::PathEffect(u32 columns, u32 rows, i32 distance, u32 duration_ms)
    : VOEffect(duration_ms), _columns(columns), _rows(rows), _distance(distance), _frame(0), _pieces(mem_tmp()),
      _from(mem_tmp()), _to(mem_tmp()), _scene(nullptr) {}

PathEffect::~PathEffect() {
    _drop_scene();
    _delete_pieces();
}

void PathEffect::_drop_scene() {
    if (!_scene)
        return;
    for (VisualObject *piece : _pieces)
        _scene->remove(piece);
    _scene->clear();
    World2D::Instance()->destroy_scene(_scene);
    _scene = nullptr;
}

void PathEffect::_delete_pieces() {
    for (VisualObject *piece : _pieces)
        delete piece;
    _pieces.clear();
    _from.clear();
    _to.clear();
}

void PathEffect::start() {
    _drop_scene();
    _delete_pieces();
    VisualObject *t = target();
    if (t) {
        _frame = t->get_frame();
        Vector2<float> size = t->image().get_frame(_frame).size();
        f32 w = size.x, h = size.y;
        f32 left = t->get_left(), top = t->get_top();
        const char *image = t->image().name();
        for (u32 r = 0; r < _rows; ++r)
            for (u32 c = 0; c < _columns; ++c) {
                VisualObject *piece = new VisualObject(image, true);
                piece->set_frame(_frame);
                piece->set_source_rect(VisualObject::trunc_i32(f32(r) * h / f32(_rows)),
                                       VisualObject::trunc_i32(f32(c) * w / f32(_columns)),
                                       VisualObject::trunc_i32(f32(c + 1) * w / f32(_columns)),
                                       VisualObject::trunc_i32(f32(r + 1) * h / f32(_rows)));
                piece->set_x(left);
                piece->set_y(top);
                piece->z = t->get_z();
                _pieces.append(piece);
            }
        for (u32 r = 0; r < _rows; ++r)
            for (u32 c = 0; c < _columns; ++c) {
                Vector2<float> from(left + f32(c) * w / f32(_columns), top + h * f32(r) / f32(_rows));
                f32 theta = f32(next_direction()) * 3.141592f / 180.0f;
                Vector2<float> to(from.x + f32(_distance) * std::cos(theta), from.y + f32(_distance) * std::sin(theta));
                _from.append(from);
                _to.append(to);
                // On its own place from the start, so that a frame drawn before the
                // first step shows the picture whole rather than every piece on its corner.
                _pieces[r * _columns + c]->set_position(from.x, from.y);
            }
        _scene = World2D::Instance()->create_scene();
        for (VisualObject *piece : _pieces)
            _scene->add(piece);
    }
    Timed::start();
}

void PathEffect::finish() {
    _drop_scene();
    VOEffect::finish();
}

void PathEffect::update(u32 dt_ms) {
    if (!_running || _paused || _finished)
        return;
    // Without time to spread the way over, every piece is at its end and invisible.
    f32 e = _duration ? f32(_elapsed) : 1.0f, t = _duration ? f32(_duration) : 1.0f;
    for (u32 i = 0; i < _pieces.count(); ++i) {
        const f32 x = _from[i].x + (_to[i].x - _from[i].x) * e / t;
        const f32 y = _from[i].y + (_to[i].y - _from[i].y) * e / t;
        _pieces[i]->set_position(x, y);
        _pieces[i]->set_transparency(e * 100.0f / t);
    }
    _elapsed += dt_ms;
    if (_elapsed > _duration || _duration == 0)
        finish();
}
