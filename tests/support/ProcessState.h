// Process-wide state that tests change, set back in one place: the test programs'
// shared main runs every registered keeper around each test and each test suite, so
// that a test's result does not hang on which tests ran before it in the process.
// A keeper lives with the layer that owns its state and is linked only into the
// programs that have that layer; TestMain knows none of them.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace process_state {

// Takes a note of the state as it is and gives back what sets it back to that.
using Keeper = std::function<std::function<void()>()>;

struct Registered {
    const char *name;
    Keeper keep;
};

inline std::vector<Registered> &keepers() {
    static std::vector<Registered> all;
    return all;
}

// At namespace scope in a keeper's file: static const process_state::Register r("...", keeper);
struct Register {
    Register(const char *name, Keeper keep) { keepers().push_back({name, std::move(keep)}); }
};

// Notes of every keeper, taken together and set back in the reverse order.
class Snapshot {
public:
    Snapshot() {
        for (const Registered &k : keepers())
            restores.push_back(k.keep());
    }
    void restore() {
        for (auto it = restores.rbegin(); it != restores.rend(); ++it)
            (*it)();
        restores.clear();
    }

private:
    std::vector<std::function<void()>> restores;
};

} // namespace process_state
