/*
 * Picks and installs the HID host: a SimHost built from the parsed scenario text, or this
 * machine's host created for the library's vendor id.
 */
#include "examples/devio-monitor/platform/MonitorHost.h"

#include "devio/base/ConfigurationConstants.h"
#include "devio/manager/HidHostSetup.h"
#include "devio/platform/linux/LinuxHidHost.h"
#include "sim/ScenarioParser.h"
#include "sim/SimHost.h"

namespace devio_monitor {

std::optional<std::string> MonitorHost::install(bool simulate, const std::string& scenario) {
    std::shared_ptr<devio::IHidHost> host;
    if (simulate) {
        const sim::ScenarioParseResult parsed = sim::ScenarioParser::parse(scenario);
        // The scenario parser's error text goes back unchanged as the reason.
        if (!parsed.scenario) return parsed.error;
        simulated_ = std::make_shared<sim::SimHost>(*parsed.scenario);
        host = simulated_;
    } else {
        host = devio::LinuxHidHost::create(devio::kVendorId);
        if (!host) return std::string("no HID host is available on this system");
    }
    devio::HidHostSetup::install(host);
    return std::nullopt;
}

MonitorHost::~MonitorHost() {
    devio::HidHostSetup::uninstall();
    // The simulated host is released only after it has been uninstalled.
    simulated_.reset();
}

}  // namespace devio_monitor
