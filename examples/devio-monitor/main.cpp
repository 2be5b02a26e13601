// devio-monitor: the device library's example program. Lists the devices it
// sees with their features and prints their events as they arrive.

#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "devio/manager/CDevio.h"
#include "examples/devio-monitor/Monitor.h"
#include "examples/devio-monitor/MonitorOptions.h"
#include "examples/devio-monitor/platform/MonitorHost.h"
#include "examples/devio-monitor/platform/StopFlag.h"

namespace {

// A scenario that fails to parse counts as a bad command line (2), like a bad option; no usable
// host gives 3.
constexpr int kExitBadCommandLine = 2;
constexpr int kExitNoHost = 3;

int monitor(const devio_monitor::MonitorOptions& options) {
    devio_monitor::MonitorHost host;
    if (const auto problem = host.install(options.simulate, options.scenario)) {
        std::cerr << "devio-monitor: " << *problem << "\n";
        return options.simulate ? kExitBadCommandLine : kExitNoHost;
    }
    devio::CDevio& facade = devio::CDevio::instance();
    {
        // The inner block destroys the monitor and restores the previous signal handlers before
        // the library shuts down, and host, declared first, is destroyed last, after shutdown.
        devio_monitor::StopFlag stop;
        devio_monitor::Monitor monitor(facade, std::cout, options.events);
        if (!monitor.start()) {
            std::cerr << "devio-monitor: the device library is not available\n";
            return kExitNoHost;
        }
        std::optional<devio_monitor::Monitor::Clock::time_point> deadline;
        if (options.duration) {
            // Converts the fractional seconds to the clock's own tick, so 2.5 gives a deadline 2.5
            // s after now; without --duration the deadline stays empty and the run has no time
            // limit.
            deadline = devio_monitor::Monitor::Clock::now() +
                       std::chrono::duration_cast<devio_monitor::Monitor::Clock::duration>(
                           std::chrono::duration<double>(*options.duration));
        }
        // The lambda is how the run polls the flag that SIGINT or SIGTERM raises.
        monitor.run([&stop] { return stop.raised(); }, deadline);
    }
    facade.shutdown();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const devio_monitor::ParsedOptions parsed = devio_monitor::MonitorOptionsParser::parse(args);
    if (!parsed.options) {
        std::cerr << "devio-monitor: " << parsed.error << "\n";
        return kExitBadCommandLine;
    }
    // --help is looked at only after the whole command line parsed, so a bad argument beside it
    // still fails with 2.
    if (parsed.options->help) {
        std::cout << devio_monitor::MonitorOptionsParser::usage();
        return 0;
    }
    return monitor(*parsed.options);
}
