#pragma once
// The HID host the updater runs on: the simulated one (--simulate), a
// recorded trace played back (--replay) or this machine's, recorded to a HID
// trace on request (--hid-trace). Installed into the library's facade before
// its first use; released after the library has shut down.

#include <memory>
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

    // nullopt when the host is installed; otherwise why not and the exit status to end with.
    std::optional<Problem> install(const UpdaterOptions& options);
    // After the run: a replay whose writes left the recording fails the run
    // with this status (its line was printed when it happened).
    std::optional<int> afterRun();

    // Nodes refused for lack of permission; null before install().
    IAccessProblems* access() const { return traced_.get(); }

private:
    std::optional<Problem> makeReplay(const UpdaterOptions& options);
    std::optional<Problem> record(const std::string& file);

    std::shared_ptr<sim::SimHost> simulated_;
    std::shared_ptr<TracingHidHost> traced_;
    std::shared_ptr<sim::ReplayHost> replayed_;
    std::shared_ptr<devio::IHidHost> host_;
    std::shared_ptr<platform::TraceFile> traceFile_;
};

}  // namespace r88app
