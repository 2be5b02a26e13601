#pragma once
// The HID host the updater runs on: the simulated one (--simulate), a
// recorded trace played back (--replay) or this machine's, recorded to a HID
// trace on request (--hid-trace). Installed into the library's facade before
// its first use; released after the library has shut down.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/TracingHidHost.h"
#include "app/UpdaterOptions.h"
#include "devio/platform/HidHost.h"

namespace sim {
class SimHost;
class ReplayHost;
}

namespace r88app {

namespace platform {
class TraceFile;
}

class UpdaterHidHost {
public:
    struct Problem {
        std::string message;
        int exitStatus = 0;
    };

    UpdaterHidHost();
    ~UpdaterHidHost();
    UpdaterHidHost(const UpdaterHidHost&) = delete;
    UpdaterHidHost& operator=(const UpdaterHidHost&) = delete;

    // nullopt when the host is installed; otherwise why not and the exit
    // status to end with. timeScale speeds up a replay's wait at its end.
    std::optional<Problem> install(const UpdaterOptions& options, double timeScale = 1.0);
    // While a dialog runs: whether it has an outcome. A replay that reaches
    // the end of its recording ends a run that has none (exit 3), since
    // nothing more can come. Set an empty function before the dialog goes.
    void watchOutcome(std::function<bool()> hasOutcome);
    // After the run: a replay whose writes left the recording fails the run
    // with this status (its line was printed when it happened).
    std::optional<int> afterRun();

    // Nodes refused for lack of permission; null before install().
    IAccessProblems* access() const { return traced_.get(); }

private:
    // What a replay's end looks at; shared with the replay's own thread.
    struct OutcomeWatch {
        std::mutex mutex;
        std::function<bool()> hasOutcome;
    };

    std::optional<Problem> makeReplay(const UpdaterOptions& options, double timeScale);
    static void recordingEnded(OutcomeWatch& watch, std::size_t lastLine);
    std::optional<Problem> record(const std::string& file);

    std::shared_ptr<sim::SimHost> simulated_;
    std::shared_ptr<TracingHidHost> traced_;
    std::shared_ptr<sim::ReplayHost> replayed_;
    std::shared_ptr<devio::IHidHost> host_;
    std::shared_ptr<platform::TraceFile> traceFile_;
    const std::shared_ptr<OutcomeWatch> outcome_ = std::make_shared<OutcomeWatch>();
};

}  // namespace r88app
