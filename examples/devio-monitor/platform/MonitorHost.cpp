#include "examples/devio-monitor/platform/MonitorHost.h"

#include "devio/base/ConfigurationConstants.h"
#include "devio/hardware/HidHostHardwareFactory.h"
#include "devio/manager/CDevio.h"
#include "devio/platform/linux/LinuxHidHost.h"
#include "devio/protocol/ProtocolDeviceFactory.h"
#include "sim/ScenarioParser.h"
#include "sim/SimHost.h"

namespace devio_monitor {

std::optional<std::string> MonitorHost::install(bool simulate, const std::string& scenario) {
    std::shared_ptr<devio::IHidHost> host;
    if (simulate) {
        const sim::ScenarioParseResult parsed = sim::ScenarioParser::parse(scenario);
        if (!parsed.scenario) return parsed.error;
        simulated_ = std::make_shared<sim::SimHost>(*parsed.scenario);
        host = simulated_;
    } else {
        host = devio::LinuxHidHost::create(devio::kVendorId);
        if (!host) return std::string("no HID host is available on this system");
    }
    devio::CDevio::instance().set_hardware_factory(std::make_shared<devio::HidHostHardwareFactory>(
        host, std::make_shared<devio::ProtocolDeviceFactory>()));
    return std::nullopt;
}

MonitorHost::~MonitorHost() {
    devio::CDevio::instance().set_hardware_factory(nullptr);
    simulated_.reset();
}

}  // namespace devio_monitor
