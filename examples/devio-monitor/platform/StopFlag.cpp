#include "examples/devio-monitor/platform/StopFlag.h"

#include <atomic>

namespace devio_monitor {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

// All a handler may touch: a lock-free atomic.
std::atomic<bool> stopRaised{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onStop(int /*number*/) { stopRaised.store(true); }

}  // namespace

StopFlag::StopFlag() {
    stopRaised.store(false);
    struct sigaction action{};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    // The first signal puts the default action back.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int i = 0; i < 2; ++i) {
        if (::sigaction(kSignals[i], nullptr, &previous_[i]) != 0) continue;
        if (previous_[i].sa_handler == SIG_IGN) continue;  // a background job keeps ignoring SIGINT
        caught_[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
    }
}

StopFlag::~StopFlag() {
    for (int i = 0; i < 2; ++i) {
        if (caught_[i]) ::sigaction(kSignals[i], &previous_[i], nullptr);
    }
}

bool StopFlag::raised() const { return stopRaised.load(); }

}  // namespace devio_monitor
