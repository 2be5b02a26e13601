/*
 * Runs a watcher thread from construction to destruction that turns stop requests into the
 * manual-reset loopStop event, applying StopRequests' rule to each request. The destructor sets
 * done_ and joins, so the thread has ended before the handles close.
 */
#include "app/ui/console/windows/DeferredStop.h"

#include "app/ui/AutoPilot.h"
#include "app/ui/StopRequests.h"
#include "app/ui/console/windows/ConsoleStopEvent.h"

namespace r88app {

namespace {

// How often a deferred request looks whether the outcome has come.
constexpr DWORD kOutcomeCheckMs = 100;

}  // namespace

// watcher_ is declared last, so its thread starts only after the events and functions it uses are
// set up.
DeferredStop::DeferredStop(HANDLE request, std::function<int()> state, std::function<void()> abandon,
                           std::ostream& err)
    : request_(request),
      state_(std::move(state)),
      abandon_(std::move(abandon)),
      err_(err),
      loopStop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      done_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      watcher_([this] { watch(); }) {}

DeferredStop::~DeferredStop() {
    ::SetEvent(done_);
    watcher_.join();
    ::CloseHandle(done_);
    ::CloseHandle(loopStop_);
}

void DeferredStop::watch() {
    StopRequests stops;
    HANDLE waits[2] = {done_, request_};
    for (;;) {
        // With no deferred request the wait has no limit; with one it wakes every 100 ms to look
        // at the dialog's state.
        const DWORD woken = ::WaitForMultipleObjects(2, waits, FALSE, stops.deferred() ? kOutcomeCheckMs : INFINITE);
        if (woken == WAIT_OBJECT_0) return;
        if (woken != WAIT_OBJECT_0 + 1) {
            // A deferred request looks whether the outcome has come.
            if (stops.deferred() && !AutoPilot::defersStop(state_())) break;
            // A failed wait returns without setting loopStop.
            if (woken == WAIT_FAILED) return;
            continue;
        }
        const StopRequests::Taken taken =
            stops.take(AutoPilot::StopKind::Request, ConsoleStopEvent::lastControlName(), state_());
        if (!taken.line.empty()) {
            err_ << "r88vanta-update: " << taken.line << "\n";
            err_.flush();
        }
        // A forced stop also ends the held device's exchanges, so a loop blocked in one returns.
        if (taken.action == AutoPilot::StopAction::Force) abandon_();
        if (taken.action == AutoPilot::StopAction::Force || taken.action == AutoPilot::StopAction::Stop) break;
    }
    ::SetEvent(loopStop_);
}

}  // namespace r88app
