// Runs inside the test VM next to two uhid bridges with the simulated mouse,
// one plugged in by USB and one coming as a classic Bluetooth HID device:
// the Linux HID host and the HID bus's Bluetooth half must take the node the
// kernel puts on the Bluetooth bus for a Bluetooth device with the address
// from its uniq, leave the USB node alone (even when its serial number reads
// like an address), and still reach the mouse on the Bluetooth node.
//   e2e_bluetooth_node_check AA:BB:CC:DD:EE:FF   (the Bluetooth bridge's address)
#include <cctype>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "devio/base/ConfigurationConstants.h"
#include "devio/hardware/IBluetoothBus.h"
#include "devio/hardware/IBluetoothDevice.h"
#include "devio/hardware/IHardwareDevice.h"
#include "devio/hardware/Win32Bus.h"
#include "devio/platform/linux/LinuxHidHost.h"
#include "tests/e2e/CheckTally.h"
#include "tests/e2e/HidMonitorPump.h"
#include "tests/support/SimTestClient.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

e2e::CheckTally tally;

bool check(bool ok, const std::string& what) { return tally.check(ok, what); }

// The address given on the command line: its twelve digits in upper case.
std::optional<std::string> addressDigits(const std::string& text) {
    if (text.size() != 17) return std::nullopt;
    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (i % 3 == 2 ? c != ':' : !std::isxdigit(c)) return std::nullopt;
        if (i % 3 != 2) digits += static_cast<char>(std::toupper(c));
    }
    return digits;
}

struct MouseNodes {
    std::string bluetooth;
    std::string usb;
};

// Which bus the kernel put a node's HID device on, from the device's sysfs
// name ("0005:1209:0001.000n"), independently of the library's reading.
bool onKernelBus(const std::string& path, const char* bus) {
    return path.find("/" + std::string(bus) + ":1209:0001.") != std::string::npos;
}

bool isMouse(devio::IHidHost& host, const std::string& path) {
    const auto opened = host.open(path);
    if (!opened.ok()) return false;
    const auto attributes = (*opened.value)->attributes();
    return attributes.ok() && attributes.value->vendorId == devio::kVendorId &&
           attributes.value->productId == devio::kTargetApplicationPid;
}

// Waits until both bridges' mice are there.
std::optional<MouseNodes> waitForBoth(devio::IHidHost& host, e2e::HidMonitorPump& pump,
                                      std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        MouseNodes found;
        for (const auto& node : host.enumerate().nodes) {
            if (!isMouse(host, node.path)) continue;
            if (onKernelBus(node.path, "0005")) found.bluetooth = node.path;
            if (onKernelBus(node.path, "0003")) found.usb = node.path;
        }
        if (!found.bluetooth.empty() && !found.usb.empty()) return found;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pump.expect([](const devio::HidMonitorEvent& e) { return e.kind == devio::HidMonitorEventKind::Arrival; },
                    left);
    }
}

void checkHostLink(devio::IHidHost& host, const MouseNodes& nodes, const std::string& digits) {
    const auto stack = host.bluetooth();
    if (!check(stack != nullptr, "the Linux HID host has a Bluetooth side")) return;
    const auto link = stack->deviceForHidPath(nodes.bluetooth);
    check(link.has_value(), "the Bluetooth node belongs to a Bluetooth device");
    check(link && link->address == std::stoull(digits, nullptr, 16), "with the address from the node's uniq");
    check(link && !link->lowEnergy, "as a classic device");
    check(link && link->radio.empty(), "on no known radio (no Bluetooth stack runs here)");
    check(!stack->deviceForHidPath(nodes.usb), "the USB node belongs to no Bluetooth device");
}

void checkBusView(const std::shared_ptr<devio::IHidHost>& host, const MouseNodes& nodes, const std::string& digits) {
    // No device manager: the bus is only asked what it makes of the paths.
    const auto bus = devio::Win32Bus::create({}, host);
    const auto bluetooth = bus->bluetooth_busses();
    if (!check(bluetooth.size() == 1, "the HID bus has its Bluetooth bus")) return;
    const auto device = bluetooth.front()->device_paired_on_path(nodes.bluetooth);
    check(device != nullptr, "the Bluetooth bus finds a device on the Bluetooth node");
    const std::string text = digits.substr(0, 4) + ":" + digits.substr(4, 2) + ":" + digits.substr(6);
    check(device && device->path() == text, "named by its address " + text);
    check(device && device->bt_type() == devio::kBusTypeBluetooth, "of the classic Bluetooth type");
    check(!bluetooth.front()->device_paired_on_path(nodes.usb), "the USB node has no Bluetooth device");
}

void checkMouseAnswers(devio::IHidHost& host, const std::string& path) {
    const auto opened = host.open(path);
    if (!check(opened.ok(), "the Bluetooth node opens")) return;
    const auto name = (*opened.value)->productString();
    check(name.ok() && *name.value == u"R88 VANTA Gaming Mouse", "its product string is the mouse's");
    simtest::SimTestClient client(*opened.value);
    check(client.featureIndex(0x0003) != 0, "the mouse answers over it (firmware feature found)");
}

}  // namespace

int main(int argc, char** argv) {
    const auto digits = argc == 2 ? addressDigits(argv[1]) : std::nullopt;
    if (!digits) {
        std::fprintf(stderr, "usage: %s AA:BB:CC:DD:EE:FF\n", argv[0]);
        return 2;
    }
    const auto host = devio::LinuxHidHost::create(devio::kVendorId);
    auto monitor = host->createMonitor();
    if (!check(monitor->start().ok(), "monitor starts on source " + host->monitorSource())) return 1;
    {
        e2e::HidMonitorPump pump(*monitor);
        const auto nodes = waitForBoth(*host, pump, 10000ms);
        if (check(nodes.has_value(), "the Bluetooth and the USB mouse are both there")) {
            std::printf("bluetooth node: %s\nusb node: %s\n", nodes->bluetooth.c_str(), nodes->usb.c_str());
            checkHostLink(*host, *nodes, *digits);
            checkBusView(host, *nodes, *digits);
            checkMouseAnswers(*host, nodes->bluetooth);
        }
    }
    return tally.summary() ? 0 : 1;
}
