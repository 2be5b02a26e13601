#include "app/ui/console/windows/DeferredStop.h"

#include "app/ui/AutoPilot.h"

namespace r88app {

namespace {

// How often a deferred request looks whether the outcome has come.
constexpr DWORD kOutcomeCheckMs = 100;

}  // namespace

DeferredStop::DeferredStop(HANDLE request, std::function<int()> state, std::ostream& err)
    : request_(request),
      state_(std::move(state)),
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
    HANDLE waits[2] = {done_, request_};
    if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
    if (AutoPilot::defersStop(state_())) {
        err_ << "r88vanta-update: stop requested while the mouse is being updated; stopping once the update has an "
                "outcome\n";
        err_.flush();
        while (AutoPilot::defersStop(state_())) {
            if (::WaitForSingleObject(done_, kOutcomeCheckMs) == WAIT_OBJECT_0) return;
        }
    }
    ::SetEvent(loopStop_);
}

}  // namespace r88app
