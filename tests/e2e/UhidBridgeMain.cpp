// The uhid bridge: runs inside the test VM and presents the simulated R88
// mouse (or another simulated device, such as a receiver) to the real kernel
// through /dev/uhid, following it through its bootloader and back, so the
// updater can be tested against real hidraw. With --gatt it serves a
// Bluetooth peripheral instead, over standard input and output.
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/SimHost.h"
#include "tests/e2e/BridgeCommandLine.h"
#include "tests/e2e/ModelBridge.h"
#include "tests/e2e/platform/GattStdioDevice.h"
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
    // Standard output carries the peripheral's lines under --gatt.
    FILE* const logFile = parsed.options->gatt ? stderr : stdout;
    const auto log = [started, logFile](const std::string& line) {
        const std::chrono::duration<double> t = std::chrono::steady_clock::now() - started;
        std::fprintf(logFile, "bridge %8.3f %s\n", t.count(), line.c_str());
        std::fflush(logFile);
    };
    const e2e::VirtualHidLink& link = parsed.options->link;
    std::unique_ptr<e2e::IVirtualHidDevice> device;
    std::function<bool()> ended = [] { return false; };
    if (parsed.options->gatt) {
        auto gatt = std::make_unique<e2e::GattStdioDevice>(*parsed.options->gatt, 0, 1);
        ended = [raw = gatt.get()] { return raw->ended(); };
        device = std::move(gatt);
        log("over GATT standard input and output");
    } else {
        if (link.bus == e2e::VirtualHidBus::Bluetooth) log("over Bluetooth as " + link.uniq);
        device = std::make_unique<e2e::UhidDevice>(link);
    }
    e2e::ModelBridge bridge(*device, {scenario->plugDelay, scenario->latency}, log);
    // The scenario's first device (the mouse unless devices= says otherwise, e.g. a receiver).
    const sim::DeviceKind kind = scenario->devices.empty() ? sim::DeviceKind::Mouse : scenario->devices.front();
    bridge.start(sim::SimHost::makeModel(kind, scenario));
    bridge.runUntil(started + parsed.options->lifetime, [&] { return bridge.failedPlugs() > 0 || ended(); });
    if (bridge.failedPlugs() > 0) return 1;
    log(ended() ? "the peripheral closed its end" : "lifetime over");
    return 0;
}
