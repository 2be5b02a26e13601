#pragma once
// Where the debugger output's lines go: always to the journal, and also to
// standard error once asked (a verbose run, or a debugger watching). The sinks
// are given, so a test can see which of them a line reached.

#include <atomic>
#include <functional>
#include <string_view>

namespace devio::platform {

class DebugOutputRoute {
public:
    using Sink = std::function<void(std::string_view line)>;

    DebugOutputRoute(Sink journal, Sink standardError);

    // Only ever switched on: a later request never hides lines again.
    void alsoToStandardError() { echo_.store(true, std::memory_order_relaxed); }
    bool toStandardError() const { return echo_.load(std::memory_order_relaxed); }

    void write(std::string_view line) const;

private:
    const Sink journal_;
    const Sink standardError_;
    std::atomic<bool> echo_{false};
};

}  // namespace devio::platform
