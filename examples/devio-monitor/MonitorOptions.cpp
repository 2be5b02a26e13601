/*
 * Parses the monitor's arguments in one pass, left to right, and returns either the options or the
 * first error text, never both. Valued options go through valued, which takes the value from the
 * same argument or the next one and moves the index past it, then through seconds or count, which
 * check the text. Parsing stops at the first bad argument, so later ones are not looked at.
 */
#include "examples/devio-monitor/MonitorOptions.h"

#include <charconv>
#include <cmath>

#include "sim/ScenarioParser.h"

namespace devio_monitor {

namespace {

// One 365-day year in seconds (86400 × 365 = 31,536,000), the longest --duration accepted.
constexpr double kMaxSeconds = 86400.0 * 365;
constexpr unsigned long kMaxEvents = 1000000000ul;

std::optional<double> seconds(const std::string& text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number: "2.5s" stops at 's' and is refused, as are empty text, inf,
    // nan, negatives and anything over a year, while 0 is accepted.
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) || value < 0 ||
        value > kMaxSeconds) {
        return std::nullopt;
    }
    return value;
}

std::optional<unsigned> count(const std::string& text) {
    unsigned long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Refuses 0, a sign, trailing text and anything above a billion, so "10x", "0" and "-5" all
    // fail.
    if (ec != std::errc{} || end != text.data() + text.size() || value == 0 || value > kMaxEvents) {
        return std::nullopt;
    }
    return static_cast<unsigned>(value);
}

// "--name VALUE" or "--name=VALUE"; false when arg is not that option.
bool valued(const std::vector<std::string>& args, std::size_t& i, const std::string& name, std::string& value,
            std::string& error) {
    const std::string& arg = args[i];
    if (arg.rfind(name + "=", 0) == 0) {
        value = arg.substr(name.size() + 1);
        return true;
    }
    // A longer name sharing the prefix, such as "--durations", is not this option and falls
    // through to the caller's other checks.
    if (arg != name) return false;
    // A trailing "--events" with nothing after it still returns true, with error set, so the
    // caller reports the missing value rather than an unknown argument.
    if (i + 1 >= args.size()) {
        error = name + " needs a value";
        return true;
    }
    value = args[++i];
    return true;
}

}  // namespace

ParsedOptions MonitorOptionsParser::parse(const std::vector<std::string>& args) {
    MonitorOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string value;
        std::string error;
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--simulate" || arg.rfind("--simulate=", 0) == 0) {
            // Only --simulate is refused when repeated; a second --duration or --events overwrites
            // the first.
            if (options.simulate) return {std::nullopt, "--simulate given twice"};
            options.simulate = true;
            // "--simulate" is 10 characters, so only the "=" form is longer, and "--simulate="
            // alone leaves an empty scenario.
            if (arg.size() > 10) options.scenario = arg.substr(11);
        } else if (valued(args, i, "--duration", value, error)) {
            if (!error.empty()) return {std::nullopt, error};
            options.duration = seconds(value);
            if (!options.duration) return {std::nullopt, "--duration expects seconds, e.g. 2.5, not '" + value + "'"};
        } else if (valued(args, i, "--events", value, error)) {
            if (!error.empty()) return {std::nullopt, error};
            options.events = count(value);
            if (!options.events) return {std::nullopt, "--events expects a whole number above 0, not '" + value + "'"};
        } else {
            return {std::nullopt, "unknown argument '" + arg + "' (see --help)"};
        }
    }
    return {options, {}};
}

std::string MonitorOptionsParser::usage() {
    return "usage: devio-monitor [--simulate[=SCENARIO]] [--duration SECONDS] [--events N]\n"
           "\n"
           "Lists the devices the device library sees, with their features, and prints\n"
           "their events as they arrive, until interrupted (Ctrl+C or SIGTERM).\n"
           "\n"
           "  --simulate[=SCENARIO]  use simulated devices instead of this machine's\n"
           "  --duration SECONDS     stop after this long\n"
           "  --events N             stop after N device events (keys, wheel, lock keys, battery, ...)\n"
           "\n"
           "Scenario keys (key=value joined by ','), e.g. --simulate=devices=keyboard+wheelmouse:\n" +
           sim::ScenarioParser::helpText();
}

}  // namespace devio_monitor
