#pragma once
// A one-shot timer with a fixed id, raising TimerEvent once per period.

namespace devio {

class ITimer {
public:
    class TimerEvent {
    public:
        virtual void onTimerEvent(int /*id*/) {}
        virtual ~TimerEvent() = default;
    };

    virtual ~ITimer() = default;
    // Restarts the period unless it is running and still in its first half
    // (then false and nothing changes).
    virtual bool retrigger(int ms) = 0;
    // Stops any running period and starts a new one of ms milliseconds.
    virtual bool start(int ms) = 0;
    // Cancels a running period (no event) and waits for its thread to end.
    virtual bool stop() = 0;
};

}  // namespace devio
