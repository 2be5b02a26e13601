#include "app/UpdaterHidHost.h"

#include "app/ExitStatus.h"
#include "app/TextEncoding.h"
#include "app/TracingHidHost.h"
#include "app/platform/HostHidHost.h"
#include "app/platform/UdevRuleHint.h"
#include "devio/manager/CDevio.h"
#include "devio/hardware/HidHostHardwareFactory.h"
#include "devio/protocol/ProtocolDeviceFactory.h"
#include "sim/ScenarioParser.h"
#include "sim/SimHost.h"

namespace r88app {

std::optional<UpdaterHidHost::Problem> UpdaterHidHost::install(const UpdaterOptions& options) {
    std::shared_ptr<devio::IHidHost> host;
    if (options.simulate) {
        const sim::ScenarioParseResult parsed = sim::ScenarioParser::parse(TextEncoding::toUtf8(options.scenario));
        if (!parsed.scenario) return Problem{parsed.error, kExitBadCommandLine};
        simulated_ = std::make_shared<sim::SimHost>(*parsed.scenario);
        if (options.hidTraceFile) {
            const std::string file = TextEncoding::toUtf8(*options.hidTraceFile);
            if (!simulated_->recorder().streamTo(file)) {
                return Problem{"cannot write the HID trace to " + file, kExitBadCommandLine};
            }
        }
        host = simulated_;
    } else {
        if (options.hidTraceFile) {
            return Problem{"--hid-trace records the simulated mouse's reports; use it with --simulate",
                           kExitBadCommandLine};
        }
        std::string why;
        host = platform::HostHidHost::create(why);
        if (!host) return Problem{"no HID host is available on this system (" + why + ")", kExitNoOutcome};
    }
    traced_ = std::make_shared<TracingHidHost>(std::move(host), platform::UdevRuleHint::command());
    host = traced_;
    devio::CDevio::instance().set_hardware_factory(std::make_shared<devio::HidHostHardwareFactory>(
        host, std::make_shared<devio::ProtocolDeviceFactory>()));
    return std::nullopt;
}

UpdaterHidHost::~UpdaterHidHost() {
    // The simulated devices stop here, before static destruction.
    devio::CDevio::instance().set_hardware_factory(nullptr);
    if (traced_) traced_->setListener(nullptr);
    traced_.reset();
    simulated_.reset();
}

}  // namespace r88app
