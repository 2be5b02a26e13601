// The uhid bridge: runs inside the test VM and presents the simulated R88
// mouse (or another simulated device, such as a receiver) to the real kernel
// through /dev/uhid, following it through its bootloader and back, so the
// updater can be tested against real hidraw.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "sim/SimHost.h"
#include "tests/e2e/BridgeCommandLine.h"
#include "tests/e2e/ModelBridge.h"
#include "tests/e2e/platform/UhidDevice.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto parsed = e2e::BridgeCommandLine::parse(arguments);
    if (!parsed.options) {
        std::fprintf(stderr, "e2e_uhid_bridge: %s\n%s", parsed.error.c_str(), e2e::BridgeCommandLine::usage().c_str());
        return 2;
    }
    const auto scenario = std::make_shared<const sim::Scenario>(parsed.options->scenario);
    const auto started = std::chrono::steady_clock::now();
    const auto log = [started](const std::string& line) {
        const std::chrono::duration<double> t = std::chrono::steady_clock::now() - started;
        std::printf("bridge %8.3f %s\n", t.count(), line.c_str());
        std::fflush(stdout);
    };
    const e2e::VirtualHidLink& link = parsed.options->link;
    if (link.bus == e2e::VirtualHidBus::Bluetooth) log("over Bluetooth as " + link.uniq);
    e2e::UhidDevice device(link);
    e2e::ModelBridge bridge(device, {scenario->plugDelay, scenario->latency}, log);
    // The scenario's first device (the mouse unless devices= says otherwise, e.g. a receiver).
    const sim::DeviceKind kind = scenario->devices.empty() ? sim::DeviceKind::Mouse : scenario->devices.front();
    bridge.start(sim::SimHost::makeModel(kind, scenario));
    bridge.runUntil(started + parsed.options->lifetime, [&] { return bridge.failedPlugs() > 0; });
    if (bridge.failedPlugs() > 0) return 1;
    log("lifetime over");
    return 0;
}
