#pragma once
// How late the host may fire the calling thread's timed waits: as little as
// it allows, so a simulated latency is the one asked for.

namespace sim {

class TimerSlack {
public:
    static void sharpenThisThread();
};

}  // namespace sim
