#pragma once
// A timer the test fires by hand: records every period it was started with.

#include <vector>

#include "devio/base/ITimer.h"
#include "devio/base/Producer.h"

namespace devio::test {

class ManualTimer : public ITimer, public Producer<ITimer::TimerEvent> {
public:
    explicit ManualTimer(int id) : id_(id) {}

    bool retrigger(int ms) override { return start(ms); }
    bool start(int ms) override {
        starts.push_back(ms);
        running = true;
        return true;
    }
    bool stop() override {
        running = false;
        return true;
    }

    // Ends the running period as a real timer would.
    void fire() {
        running = false;
        const int id = id_;
        produce([id](TimerEvent* s) { s->onTimerEvent(id); }, "Timer::TimerEvent::onTimerEvent");
    }

    std::vector<int> starts;
    bool running = false;

private:
    int id_;
};

}  // namespace devio::test
