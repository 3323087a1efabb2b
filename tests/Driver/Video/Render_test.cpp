// The reset-handler list of a Render: order, duplicates, and changes made while
// notices are being delivered.
#include "Driver/Video/RenderDX9.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A device layer that was never initialised, with the deliveries within reach.
struct HandlerProbe : RenderDX9 {
    using Render::_deliver_after_reset;
    using Render::_deliver_before_reset;
};

// Writes "name:before" and "name:after" into a log shared by several handlers, which makes the
// order of delivery visible. The log is not owned and must outlive the handler.
struct Handler : VideoRenderEventHandler {
    Handler(std::vector<std::string> *log, const char *name) : log(log), name(name) {}
    void before_reset() override {
        log->push_back(name + ":before");
        // The own entry is written before the hook runs, so it is in the log even if the hook
        // removes this handler. Calling an empty std::function would throw, hence the test.
        if (on_before)
            on_before();
    }
    void after_reset() override { log->push_back(name + ":after"); }
    std::vector<std::string> *log;
    std::string name;
    std::function<void()> on_before;
};

typedef std::vector<std::string> Log_;

TEST(RenderHandlers, CalledFirstToLastAndListedOnce) {
    HandlerProbe render;
    Log_ log;
    Handler a(&log, "a"), b(&log, "b");
    render.add_reset_handler(&a);
    render.add_reset_handler(&b);
    // The repeated handler and the null pointer are both ignored, which leaves a count of 2. The
    // notices after the reset run in the same order as those before it, not reversed.
    render.add_reset_handler(&a);
    render.add_reset_handler(nullptr);
    EXPECT_EQ(2u, render.reset_handler_count());
    render._deliver_before_reset();
    render._deliver_after_reset();
    EXPECT_EQ((Log_{"a:before", "b:before", "a:after", "b:after"}), log);
    render.remove_reset_handler(&a);
    log.clear();
    render._deliver_before_reset();
    EXPECT_EQ((Log_{"b:before"}), log);
}

// A removal silences a handler at once, even in the delivery under way: when b removes c, c is not
// called. An addition waits until the next delivery.
TEST(RenderHandlers, ChangesDuringDeliveryTakeEffectAfterIt) {
    // h[0..3] are a, b, c, d; a, b and c are listed, and `during` runs inside b's first notice.
    struct Case {
        const char *what;
        std::function<void(HandlerProbe &, Handler **h)> during;
        // What is logged by the delivery in which the change is made, and by the one after it.
        Log_ first, second;
        u32 count_after;
    } cases[] = {
        {"b removes itself", [](HandlerProbe &r, Handler **h) { r.remove_reset_handler(h[1]); },
         {"a:before", "b:before", "c:before"}, {"a:before", "c:before"}, 2},
        {"b removes the next one", [](HandlerProbe &r, Handler **h) { r.remove_reset_handler(h[2]); },
         {"a:before", "b:before"}, {"a:before", "b:before"}, 2},
        {"b adds a newcomer: heard next time only", [](HandlerProbe &r, Handler **h) { r.add_reset_handler(h[3]); },
         {"a:before", "b:before", "c:before"}, {"a:before", "b:before", "c:before", "d:before"}, 4},
        {"b registers itself again", [](HandlerProbe &r, Handler **h) { r.add_reset_handler(h[1]); },
         {"a:before", "b:before", "c:before"}, {"a:before", "b:before", "c:before"}, 3},
        {"b removes itself and comes back: it moves to the end",
         [](HandlerProbe &r, Handler **h) {
             r.remove_reset_handler(h[1]);
             r.add_reset_handler(h[1]);
         },
         {"a:before", "b:before", "c:before"}, {"a:before", "c:before", "b:before"}, 3},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        HandlerProbe render;
        Log_ log;
        Handler a(&log, "a"), b(&log, "b"), hc(&log, "c"), d(&log, "d");
        Handler *h[4] = {&a, &b, &hc, &d};
        render.add_reset_handler(&a);
        render.add_reset_handler(&b);
        render.add_reset_handler(&hc);
        // Limits the change to b's first notice; otherwise the second delivery would change the
        // list again while it is being checked.
        bool once = true;
        b.on_before = [&]() {
            if (once) {
                once = false;
                c.during(render, h);
            }
        };
        render._deliver_before_reset();
        EXPECT_EQ(c.first, log);
        // Counted once the delivery is over, when additions made during it have joined the list:
        // three handlers and a newcomer give 4.
        EXPECT_EQ(c.count_after, render.reset_handler_count());
        log.clear();
        render._deliver_before_reset();
        EXPECT_EQ(c.second, log);
    }
}

TEST(RenderHandlers, ANewcomerRemovedInTheSameDeliveryNeverJoins) {
    HandlerProbe render;
    Log_ log;
    Handler a(&log, "a"), late(&log, "late");
    // Added twice and removed once: the single removal must cancel the waiting addition
    // completely.
    a.on_before = [&]() {
        render.add_reset_handler(&late);
        render.add_reset_handler(&late);
        render.remove_reset_handler(&late);
    };
    render.add_reset_handler(&a);
    render._deliver_before_reset();
    // Without the hook the second delivery leaves the list alone, so a newcomer that had joined
    // after the first would be heard here.
    a.on_before = nullptr;
    log.clear();
    render._deliver_before_reset();
    EXPECT_EQ((Log_{"a:before"}), log);
    EXPECT_EQ(1u, render.reset_handler_count());
}

} // namespace
