#include "tests/e2e/BridgeCommandLine.h"

#include <charconv>

#include "sim/ScenarioParser.h"

namespace e2e {

namespace {

std::optional<long> seconds(const std::string& text) {
    long value = 0;
    const auto end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || value < 1 || value > BridgeCommandLine::kMaxSeconds) return std::nullopt;
    return value;
}

void add(std::string& list, const char* key) {
    if (!list.empty()) list += ", ";
    list += key;
}

}  // namespace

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

BridgeOptionsResult BridgeCommandLine::parse(const std::vector<std::string>& arguments) {
    BridgeOptions options;
    bool scenarioSeen = false;
    bool secondsSeen = false;
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        const std::string& a = arguments[k];
        if (a != "--scenario" && a != "--seconds") return {std::nullopt, "unknown argument " + a};
        if (k + 1 >= arguments.size()) return {std::nullopt, a + " needs a value"};
        const std::string& value = arguments[++k];
        if (a == "--scenario") {
            if (scenarioSeen) return {std::nullopt, "--scenario given twice"};
            scenarioSeen = true;
            auto parsed = sim::ScenarioParser::parse(value);
            if (!parsed.scenario) return {std::nullopt, "--scenario: " + parsed.error};
            const std::string keys = unsupported(*parsed.scenario);
            if (!keys.empty()) return {std::nullopt, "--scenario: not possible on a real kernel: " + keys};
            options.scenario = std::move(*parsed.scenario);
        } else {
            if (secondsSeen) return {std::nullopt, "--seconds given twice"};
            secondsSeen = true;
            const auto n = seconds(value);
            if (!n) return {std::nullopt, "--seconds: a whole number from 1 to " + std::to_string(kMaxSeconds)};
            options.lifetime = std::chrono::seconds(*n);
        }
    }
    return {std::move(options), {}};
}

std::string BridgeCommandLine::usage() {
    return "usage: e2e_uhid_bridge [--scenario KEY=VALUE,...] [--seconds N]\n"
           "Presents the simulated mouse on /dev/uhid until N seconds (default 600) have passed.\n"
           "Only the mouse's vendor interface is presented (no pointer interface).\n"
           "Scenario keys (host faults and other devices are not possible here):\n" +
           sim::ScenarioParser::helpText();
}

}  // namespace e2e
