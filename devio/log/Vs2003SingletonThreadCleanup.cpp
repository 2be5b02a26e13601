/*
 * Keeps one never-freed registry of clean-up functions and whether a Guard was made and has run.
 * The Guard's destructor calls the functions. about_to_join ends the process with status 0 unless
 * a Guard is armed and its clean-ups have not run yet.
 */
#include "devio/log/Vs2003SingletonThreadCleanup.h"

#include <cstdlib>
#include <vector>

#include "devio/log/xLog.h"

namespace devio {

namespace {

struct Registry {
    std::vector<Vs2003SingletonThreadCleanup::Function> callbacks;
    bool cleanedUp = false;
    bool armed = false;
};

// Never destroyed: singletons reach it from their own static destructors.
Registry& registry() {
    static Registry* const instance = new Registry();
    return *instance;
}

}  // namespace

void Vs2003SingletonThreadCleanup::register_cleanup(Function function) {
    registry().callbacks.push_back(function);
}

void Vs2003SingletonThreadCleanup::about_to_join() {
    const Registry& state = registry();
    if (state.armed && !state.cleanedUp) return;
    xLogPrint("Untagged", 2, "Vs2003SingletonThreadCleanup::about_to_join",
              "joinable threads after main exited, so terminating process to avoid VS2003 runtime library crash");
    // This second message appears only when no Guard was ever constructed.
    if (!state.armed) {
        xLogPrint("Untagged", 2, "Vs2003SingletonThreadCleanup::about_to_join",
                  "you should have put a Vs2003SingletonThreadCleanup guard object in main()");
    }
    std::exit(0);
}

Vs2003SingletonThreadCleanup::Guard::Guard() { registry().armed = true; }

Vs2003SingletonThreadCleanup::Guard::~Guard() {
    Registry& state = registry();
    // By index: a clean-up function may register another one.
    for (std::size_t i = 0; i < state.callbacks.size(); ++i) state.callbacks[i]();
    state.callbacks.clear();
    // From here on, about_to_join exits the process.
    state.cleanedUp = true;
}

}  // namespace devio
