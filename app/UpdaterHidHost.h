#pragma once
// The HID host the updater runs on: the simulated one (--simulate, with its
// traffic trace) or this machine's. Installed into the library's facade
// before its first use; released after the library has shut down.

#include <memory>
#include <optional>
#include <string>

#include "app/TracingHidHost.h"
#include "app/UpdaterOptions.h"

namespace sim {
class SimHost;
}

namespace r88app {

class UpdaterHidHost {
public:
    struct Problem {
        std::string message;
        int exitStatus = 0;
    };

    UpdaterHidHost() = default;
    ~UpdaterHidHost();
    UpdaterHidHost(const UpdaterHidHost&) = delete;
    UpdaterHidHost& operator=(const UpdaterHidHost&) = delete;

    // nullopt when the host is installed; otherwise why not and the exit status to end with.
    std::optional<Problem> install(const UpdaterOptions& options);

    // Nodes refused for lack of permission; null before install().
    IAccessProblems* access() const { return traced_.get(); }

private:
    std::shared_ptr<sim::SimHost> simulated_;
    std::shared_ptr<TracingHidHost> traced_;
};

}  // namespace r88app
