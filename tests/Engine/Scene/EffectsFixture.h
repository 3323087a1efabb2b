// Helpers of the effect and visual-object tests: a texture page of a given size that
// needs no device (frames then measure in pixels), and a handler that writes down
// what it hears.
#pragma once

#include "LogCapture.h"

#include "Driver/Video/Texture.h"
#include "Engine/Scene/Timed.h"
#include "Engine/Scene/VisualObject.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace effects_test {

// Only the size of a page is read when frames are measured.
class SizedPage : public Texture {
public:
    SizedPage(i32 w, i32 h) : Texture("test:page") {
        width = w;
        height = h;
    }
    bool construct_empty(u32, u32, u32, u32, u32) override { return false; }
    bool construct_render_target(u32, u32, u32, u32) override { return false; }
    bool copy_surface_to(Texture *, u32, u32) override { return false; }
    bool copy_surface_to(Texture *, u32) override { return false; }
    void *lock(u32, u32 *) override { return nullptr; }
    void *lock_rect(const Render::Rect *, u32, u32 *) override { return nullptr; }
    bool unlock(u32) override { return false; }
    void *lock_face(u32, u32, u32 *) override { return nullptr; }
    bool unlock_face(u32, u32) override { return false; }
    bool save(const char *) override { return false; }
    bool _load(InStream *) override { return false; }
    bool _restore() override { return false; }
    bool _unload() override { return true; }
};

// Appends frames of w x h pixels, each a rectangle of the page from its top-left corner.
inline void add_frame(VisualObject *v, SizedPage *page, f32 w, f32 h) {
    TextureImage::Frame f = {page, 0.0f, 0.0f, w / f32(page->width), h / f32(page->height)};
    v->image().frames().append(f);
}

// Every notification as "<event>:<id>:<object name>", the object named by the test.
class Recorder : public TimedEventHandler {
public:
    explicit Recorder(std::vector<std::string> *log, std::string prefix = "") : log(log), prefix(prefix) {}

    void on_timed_start(u32 id, VisualObject *o) override { note("start", id, o); }
    void on_timed_finish(u32 id, VisualObject *o) override { note("finish", id, o); }
    void on_timed_pause(u32 id, VisualObject *o) override { note("pause", id, o); }
    void on_timed_resume(u32 id, VisualObject *o) override { note("resume", id, o); }

    // Runs after the line is written, for handlers that act on what they hear.
    std::function<void(const std::string &event, u32 id, VisualObject *o)> then;
    std::vector<std::pair<const VisualObject *, std::string>> names;

private:
    std::string name_of(const VisualObject *o) const {
        if (!o)
            return "null";
        for (const auto &n : names)
            if (n.first == o)
                return n.second;
        return "object";
    }
    void note(const char *event, u32 id, VisualObject *o) {
        log->push_back(prefix + event + ":" + std::to_string(id) + ":" + name_of(o));
        if (then)
            then(event, id, o);
    }
    std::vector<std::string> *log;
    std::string prefix;
};

inline std::string joined(const std::vector<std::string> &lines) {
    std::string out;
    for (const std::string &l : lines)
        out += (out.empty() ? "" : " ") + l;
    return out;
}

} // namespace effects_test
