/*
 * Turns the uhid bridge's argument list into BridgeOptions or a single error text. parse looks
 * each option name up in takerFor, and the matching take function checks the value, writes it into
 * the options and returns an empty string or the message to report. Options come as name-value
 * pairs, each at most once, and the rules between options (serial against Bluetooth, GATT against
 * either) are checked only after every pair is taken.
 */
#include "tests/e2e/BridgeCommandLine.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>

#include "sim/ScenarioParser.h"

namespace e2e {

namespace {

// Accepts only the whole text as a count from 1 to kMaxSeconds. from_chars stops at the first
// non-digit, so with "5s" ptr falls short of end and it fails; a leading blank or '+' is an error,
// and "0" or "86401" fails the range test.
std::optional<long> seconds(const std::string& text) {
    long value = 0;
    const auto end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || value < 1 || value > BridgeCommandLine::kMaxSeconds) return std::nullopt;
    return value;
}

// Builds a comma-separated list so unsupported can report every refused key at once.
void add(std::string& list, const char* key) {
    if (!list.empty()) list += ", ";
    list += key;
}

}  // namespace

// Checks the settings in a fixed order and lists each one not at its plain value:
// devices=mouse+receiver,write-fault=timeout yields "devices, write-fault".
std::string BridgeCommandLine::unsupported(const sim::Scenario& s) {
    std::string keys;
    // One device on /dev/uhid: the mouse, or another simulated device (a receiver, ...).
    if (s.devices.size() != 1) add(keys, "devices");
    if (s.layout != sim::NodeLayout::Interface) add(keys, "layout");
    if (s.dropEvery != 0) add(keys, "drop-every");
    if (s.delayEvery != 0) add(keys, "delay-every");
    if (s.silence != sim::Silence::None) add(keys, "silence");
    if (s.enumerateError) add(keys, "enumerate-error");
    if (s.openError) add(keys, "open-error");
    if (s.writeFault != sim::WriteFault::None) add(keys, "write-fault");
    return keys;
}

// With the length fixed at 17, index i must be ':' when i % 3 is 2 (2, 5, 8, 11, 14) and a hex
// digit otherwise. "2:88:5A:0:12:9:00" has the right length but a ':' at index 1, so it is
// refused.
std::optional<std::string> BridgeCommandLine::bluetoothAddress(const std::string& text) {
    if (text.size() != 17) return std::nullopt;
    std::string address;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i % 3 == 2) {
            if (c != ':') return std::nullopt;
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        // Colons pass tolower unchanged, so "A2:88:5a:00:12:0F" becomes "a2:88:5a:00:12:0f"; the
        // reserved-address test runs on this lowered text, which also catches mixed-case all-ones
        // input.
        address += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // The stack reserves these: no device can have them.
    if (address == "00:00:00:00:00:00" || address == "ff:ff:ff:ff:ff:ff") return std::nullopt;
    return address;
}

namespace {

// Each takes one option's value into the options; the error text, empty
// when it was taken.
std::string takeScenario(BridgeOptions& options, const std::string& value) {
    auto parsed = sim::ScenarioParser::parse(value);
    if (!parsed.scenario) return "--scenario: " + parsed.error;
    const std::string keys = BridgeCommandLine::unsupported(*parsed.scenario);
    if (!keys.empty()) return "--scenario: not possible on a real kernel: " + keys;
    options.scenario = std::move(*parsed.scenario);
    return {};
}

std::string takeSeconds(BridgeOptions& options, const std::string& value) {
    const auto n = seconds(value);
    if (!n) return "--seconds: a whole number from 1 to " + std::to_string(BridgeCommandLine::kMaxSeconds);
    options.lifetime = std::chrono::seconds(*n);
    return {};
}

std::string takeBluetooth(BridgeOptions& options, const std::string& value) {
    const auto address = BridgeCommandLine::bluetoothAddress(value);
    if (!address) {
        return "--bluetooth: six hexadecimal pairs such as AA:BB:CC:DD:EE:FF (not all 00 or FF), not \"" + value +
               "\"";
    }
    // The address becomes the link's uniq, which is why parse refuses --serial together with
    // --bluetooth.
    options.link = {VirtualHidBus::Bluetooth, *address};
    return {};
}

std::string takeSerial(BridgeOptions& options, const std::string& value) {
    const bool printable = std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
    // Only bytes 0x20 to 0x7E pass, so a line break as in "R88\nHID_UNIQ=x" is refused, as are
    // empty text and text longer than kMaxSerial.
    if (value.empty() || value.size() > BridgeCommandLine::kMaxSerial || !printable) {
        return "--serial: 1 to " + std::to_string(BridgeCommandLine::kMaxSerial) + " printable ASCII characters";
    }
    // Only uniq is set; the link's bus keeps its default, which the tests expect to be USB.
    options.link.uniq = value;
    return {};
}

std::string takeGatt(BridgeOptions& options, const std::string& value) {
    // The match is case-sensitive: "Fixed" is refused.
    if (value == "fixed") {
        options.gatt = sim::GattIo::Fixed;
    } else if (value == "variable") {
        options.gatt = sim::GattIo::Variable;
    } else {
        return "--gatt: fixed or variable, not \"" + value + "\"";
    }
    return {};
}

using Taker = std::string (*)(BridgeOptions&, const std::string&);

Taker takerFor(const std::string& option) {
    if (option == "--scenario") return takeScenario;
    if (option == "--seconds") return takeSeconds;
    if (option == "--bluetooth") return takeBluetooth;
    if (option == "--serial") return takeSerial;
    if (option == "--gatt") return takeGatt;
    return nullptr;
}

}  // namespace

BridgeOptionsResult BridgeCommandLine::parse(const std::vector<std::string>& arguments) {
    BridgeOptions options;
    std::set<std::string> seen;
    // Each pass takes a name and, through ++k, its value. The checks run as unknown name, then
    // missing value, then repetition. So "--fast" alone is reported as unknown, and a repeated
    // option is refused before its second value is checked.
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        const std::string& a = arguments[k];
        const Taker take = takerFor(a);
        if (!take) return {std::nullopt, "unknown argument " + a};
        if (k + 1 >= arguments.size()) return {std::nullopt, a + " needs a value"};
        if (!seen.insert(a).second) return {std::nullopt, a + " given twice"};
        const std::string error = take(options, arguments[++k]);
        if (!error.empty()) return {std::nullopt, error};
    }
    // A Bluetooth device's uniq is its address.
    if (seen.count("--serial") != 0 && seen.count("--bluetooth") != 0) {
        return {std::nullopt, "--serial is for a USB device, not with --bluetooth"};
    }
    // options.gatt is set only by a successful takeGatt, so this tests the same thing as
    // seen.count("--gatt").
    if (options.gatt && (seen.count("--serial") != 0 || seen.count("--bluetooth") != 0)) {
        return {std::nullopt, "--gatt makes no HID device: not with --serial or --bluetooth"};
    }
    return {std::move(options), {}};
}

// The fixed text ends with the scenario parser's own key help, appended when this runs.
std::string BridgeCommandLine::usage() {
    return "usage: e2e_uhid_bridge [--scenario KEY=VALUE,...] [--seconds N]\n"
           "                       [--bluetooth ADDRESS | --serial TEXT | --gatt fixed|variable]\n"
           "Presents the simulated mouse on /dev/uhid until N seconds (default 600) have passed.\n"
           "With --bluetooth it comes as a classic Bluetooth HID device with that address\n"
           "(AA:BB:CC:DD:EE:FF), otherwise as a USB device (with --serial: with that serial number).\n"
           "Only the mouse's vendor interface is presented (no pointer interface).\n"
           "With --gatt no HID device is made: the values written to the maker's GATT characteristic\n"
           "(fixed or variable form) are read from standard input, the values to notify written to\n"
           "standard output, one line each (see GattStdioDevice.h); the log goes to standard error.\n"
           "Scenario keys (host faults and other devices are not possible here):\n" +
           sim::ScenarioParser::helpText();
}

}  // namespace e2e
