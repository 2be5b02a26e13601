#pragma once
/// \file
/// The timer interface and its event.

#include "devio/Export.h"

namespace devio {

/// A one-shot timer with a fixed id, raising TimerEvent once per period.
///
/// \par Threads
/// Immediate subscribers of TimerEvent run on the timer's own thread (see
/// Timer); run-loop subscribers on the run-loop thread. The library's own
/// timers (connection retry, deactivation, reply-cache writes, the device
/// manager's receiver retry) are subscribed with run-loop delivery.
class DEVIO_API ITimer {
public:
    /// The period has passed; id is the timer's.
    class TimerEvent {
    public:
        virtual void onTimerEvent(int /*id*/) {}
        virtual ~TimerEvent() = default;
    };

    virtual ~ITimer() = default;
    /// Restarts the period unless it is running and still in its first half
    /// (then false and nothing changes).
    virtual bool retrigger(int ms) = 0;
    /// Stops any running period and starts a new one of ms milliseconds.
    virtual bool start(int ms) = 0;
    /// Cancels a running period (no event) and waits for its thread to end.
    virtual bool stop() = 0;
};

}  // namespace devio
