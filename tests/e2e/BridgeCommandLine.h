#pragma once
// Command line of the uhid bridge:
//   --scenario KEY=VALUE,...   the simulated mouse (the --simulate keys that
//                              describe the device; host faults are refused)
//   --seconds N                the bridge ends after N seconds (default 600)
//   --bluetooth ADDRESS        the device comes as a classic Bluetooth HID
//                              device with this address (AA:BB:CC:DD:EE:FF)
//                              instead of by USB
//   --serial TEXT              the USB device's serial number (the node's
//                              uniq); not with --bluetooth
//   --gatt fixed|variable      no uhid device: the model answers the values
//                              of the maker's GATT characteristic (that
//                              form) on standard input and output, for a
//                              peripheral that carries them (GattStdioDevice)

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "sim/Scenario.h"
#include "tests/e2e/IVirtualHidDevice.h"

namespace e2e {

struct BridgeOptions {
    sim::Scenario scenario;
    std::chrono::seconds lifetime{600};
    VirtualHidLink link;  // USB unless --bluetooth
    std::optional<sim::GattIo> gatt;
};

struct BridgeOptionsResult {
    std::optional<BridgeOptions> options;
    std::string error;  // empty when options is set
};

class BridgeCommandLine {
public:
    static constexpr long kMaxSeconds = 86400;
    // The kernel keeps a uniq of up to 63 characters.
    static constexpr std::size_t kMaxSerial = 63;

    static BridgeOptionsResult parse(const std::vector<std::string>& arguments);
    static std::string usage();
    // Which scenario settings the bridge cannot carry out on a real kernel
    // (host faults, more than one device, node layouts); empty when none.
    static std::string unsupported(const sim::Scenario& scenario);
    // The address in the kernel's own spelling (lower case), or nothing when
    // the text is not six hexadecimal pairs separated by ':' or names no
    // single device (all zeros, all ones).
    static std::optional<std::string> bluetoothAddress(const std::string& text);
};

}  // namespace e2e
