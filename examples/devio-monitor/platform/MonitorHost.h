#pragma once
// The HID host the monitor runs on: the simulated one (--simulate) or this
// machine's. Installed into the library's facade before its first use and
// taken out again when the object goes, after the library has shut down.

#include <memory>
#include <optional>
#include <string>

namespace sim {
class SimHost;
}

namespace devio_monitor {

class MonitorHost {
public:
    MonitorHost() = default;
    ~MonitorHost();
    MonitorHost(const MonitorHost&) = delete;
    MonitorHost& operator=(const MonitorHost&) = delete;

    // An error text when no host could be installed.
    std::optional<std::string> install(bool simulate, const std::string& scenario);

private:
    std::shared_ptr<sim::SimHost> simulated_;
};

}  // namespace devio_monitor
