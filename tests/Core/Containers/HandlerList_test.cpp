// Handler lists: never listed twice, additions during a delivery join after it,
// removals during a delivery leave a gap that is skipped and closed afterwards.
#include "Core/Containers/HandlerList.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Records which handlers a list calls and compares that with the expected receivers while the list
// changes during a delivery. A recorder notes each event in a shared record and then runs its
// reaction, which the environment arms to add, remove or deliver once. The table test delivers
// twice per case: the first round shows what the running delivery does with a change, the second
// what the list looks like afterwards. The list is given plain pointers, and the environment owns
// the handlers behind them.
class ListedHandler {
public:
    virtual ~ListedHandler() {}
    virtual void on_event(int code) = 0;
};

// Notes "<name>:event <code>" for each event, then runs `react` with it.
class ListedRecorder : public ListedHandler {
public:
    ListedRecorder(std::vector<std::string> *record, std::string name) : _record(record), _name(name) {}

    std::function<void(const std::string &event)> react;

    void on_event(int code) override {
        std::string event = "event " + std::to_string(code);
        // Noted before the reaction runs, so a handler that removes itself still shows as having
        // received the event, and a nested delivery is recorded after the event that started it.
        _record->push_back(_name + ":" + event);
        if (react)
            react(event);
    }

private:
    std::vector<std::string> *_record;
    std::string _name;
};

class RecordingList : public HandlerList<ListedHandler> {
public:
    // Gives the list a pointer to the member function and its argument; the list makes the call on
    // each handler that is due.
    void deliver(int code) { dispatch(&ListedHandler::on_event, code); }
    std::string order() const {
        std::string out;
        for (u32 i = 0; i < handler_count(); ++i)
            out += names.at(handler(i));
        return out;
    }
    std::map<ListedHandler *, std::string> names;
};

struct ListEnv {
    ListEnv() {
        // Four handlers are created and named, but none is listed yet. The table test adds A, B
        // and C and keeps D as the newcomer.
        for (const char *name : {"A", "B", "C", "D"}) {
            handlers[name] = std::make_unique<ListedRecorder>(&record, name);
            list.names[handlers[name].get()] = name;
        }
    }
    ListedHandler *h(const std::string &name) { return handlers.at(name).get(); }
    // `action` runs when `name` receives its first event, once.
    void on_first_event(const std::string &name, std::function<void()> action) {
        // The flag is shared because std::function copies its lambda; every copy must see that the
        // action has run.
        auto done = std::make_shared<bool>(false);
        handlers.at(name)->react = [done, action](const std::string &) {
            // The flag is set before the action, so a delivery started by the action can reach
            // this handler again without repeating it.
            if (!*done) {
                *done = true;
                action();
            }
        };
    }

    std::vector<std::string> record;
    // Declared before the list and therefore destroyed after it, so the handlers outlive the list
    // that points to them.
    std::map<std::string, std::unique_ptr<ListedRecorder>> handlers;
    RecordingList list;
};

struct ListChangeCase {
    const char *what;
    // Arms reactions before the first delivery; the list itself changes when those reactions run.
    std::function<void(ListEnv &)> script;
    std::vector<std::string> first;  // who received the first event
    std::vector<std::string> second; // who received the next one
    const char *order;               // the list afterwards
};

std::vector<std::string> list_receivers(const std::vector<std::string> &record) {
    std::vector<std::string> out;
    for (const std::string &line : record)
        out.push_back(line.substr(0, line.find(':')));
    return out;
}

TEST(HandlerList, ChangesDuringADeliveryFollowTheListRules) {
    const ListChangeCase cases[] = {
        {"adding an already active handler", [](ListEnv &e) { e.on_first_event("A", [&e] { e.list.add_handler(e.h("B")); }); },
         {"A", "B", "C"}, {"A", "B", "C"}, "ABC"},
        {"a handler removing itself", [](ListEnv &e) { e.on_first_event("B", [&e] { e.list.remove_handler(e.h("B")); }); },
         {"A", "B", "C"}, {"A", "C"}, "AC"},
        {"removing a handler not reached yet",
         [](ListEnv &e) { e.on_first_event("A", [&e] { e.list.remove_handler(e.h("C")); }); }, {"A", "B"}, {"A", "B"},
         "AB"},
        {"removing a handler already reached",
         [](ListEnv &e) { e.on_first_event("C", [&e] { e.list.remove_handler(e.h("A")); }); }, {"A", "B", "C"},
         {"B", "C"}, "BC"},
        {"adding a new handler", [](ListEnv &e) { e.on_first_event("A", [&e] { e.list.add_handler(e.h("D")); }); },
         {"A", "B", "C"}, {"A", "B", "C", "D"}, "ABCD"},
        {"adding a new handler twice",
         [](ListEnv &e) {
             e.on_first_event("A", [&e] { e.list.add_handler(e.h("D")); });
             // D is still waiting to join when B adds it again. The waiting additions must be
             // searched too, or D would be listed twice.
             e.on_first_event("B", [&e] { e.list.add_handler(e.h("D")); });
         },
         {"A", "B", "C"}, {"A", "B", "C", "D"}, "ABCD"},
        {"adding and removing a new handler",
         [](ListEnv &e) {
             e.on_first_event("A", [&e] {
                 e.list.add_handler(e.h("D"));
                 // The removal cancels the waiting addition, so D receives neither event.
                 e.list.remove_handler(e.h("D"));
             });
         },
         {"A", "B", "C"}, {"A", "B", "C"}, "ABC"},
        {"removing and adding again",
         [](ListEnv &e) {
             e.on_first_event("A", [&e] {
                 // The removal gives up A's first place and the new addition joins at the end,
                 // hence "BCA". A is not called a second time in the running delivery.
                 e.list.remove_handler(e.h("A"));
                 e.list.add_handler(e.h("A"));
             });
         },
         {"A", "B", "C"}, {"B", "C", "A"}, "BCA"},
        {"removing one that is not listed",
         [](ListEnv &e) { e.on_first_event("A", [&e] { e.list.remove_handler(e.h("D")); }); }, {"A", "B", "C"},
         {"A", "B", "C"}, "ABC"},
        {"removing every other handler",
         [](ListEnv &e) {
             e.on_first_event("B", [&e] {
                 // A has already received the event and stays in the first result. C has not been
                 // reached yet and is skipped, which leaves B alone in the second round.
                 e.list.remove_handler(e.h("A"));
                 e.list.remove_handler(e.h("C"));
             });
         },
         {"A", "B"}, {"B"}, "B"},
    };
    for (const ListChangeCase &c : cases) {
        SCOPED_TRACE(c.what);
        ListEnv env;
        for (const char *name : {"A", "B", "C"})
            env.list.add_handler(env.h(name));
        c.script(env);
        env.list.deliver(0);
        EXPECT_EQ(c.first, list_receivers(env.record));
        // The state must be back to normal before the next delivery, or later changes would be
        // held back as if one were still running.
        EXPECT_FALSE(env.list.is_dispatching());
        env.record.clear();
        env.list.deliver(0);
        EXPECT_EQ(c.second, list_receivers(env.record));
        EXPECT_EQ(c.order, env.list.order());
    }
}

TEST(HandlerList, OutsideADeliveryChangesAreImmediate) {
    ListEnv env;
    env.list.add_handler(env.h("A"));
    env.list.add_handler(env.h("B"));
    // Adding A again and adding null both leave the list unchanged, as do the two removals below
    // that match no entry.
    env.list.add_handler(env.h("A"));
    env.list.add_handler(nullptr);
    EXPECT_EQ("AB", env.list.order());
    env.list.remove_handler(env.h("D"));
    env.list.remove_handler(nullptr);
    EXPECT_EQ("AB", env.list.order());
    env.list.remove_handler(env.h("A"));
    EXPECT_EQ("B", env.list.order());
    env.list.deliver(3);
    EXPECT_EQ(std::vector<std::string>{"B:event 3"}, env.record);
}

// A handler that starts another delivery of the same list and leaves it there: both
// deliveries skip the gap, and the list is tidied once the outer one is over.
TEST(HandlerList, NestedDeliveryKeepsTheOuterOneIntact) {
    ListEnv env;
    for (const char *name : {"A", "B", "C"})
        env.list.add_handler(env.h(name));
    env.on_first_event("B", [&env] {
        env.list.remove_handler(env.h("B"));
        env.list.add_handler(env.h("D"));
        // This runs inside the outer delivery, while B's place is a gap and D is still waiting.
        // Event 1 therefore goes to A and C, and the end of the inner delivery must not yet close
        // the gap or let D join.
        env.list.deliver(1);
    });
    env.list.deliver(0);
    // The outer delivery resumes behind B and still reaches C with event 0, so C sees event 1
    // first. D receives neither event and appears in the order only afterwards.
    EXPECT_EQ((std::vector<std::string>{"A:event 0", "B:event 0", "A:event 1", "C:event 1", "C:event 0"}),
              env.record);
    EXPECT_EQ("ACD", env.list.order());
    EXPECT_FALSE(env.list.is_dispatching());
}

} // namespace
