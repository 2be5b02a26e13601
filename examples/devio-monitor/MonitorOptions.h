#pragma once
// The monitor's command line: --simulate[=SCENARIO], --duration SECONDS,
// --events N, --help.

#include <optional>
#include <string>
#include <vector>

namespace devio_monitor {

struct MonitorOptions {
    bool help = false;
    bool simulate = false;
    std::string scenario;             // the text after --simulate=
    std::optional<double> duration;   // seconds; none: until stopped
    std::optional<unsigned> events;   // stop after this many device events
};

struct ParsedOptions {
    std::optional<MonitorOptions> options;
    std::string error;  // set when options is not
};

class MonitorOptionsParser {
public:
    static ParsedOptions parse(const std::vector<std::string>& args);
    static std::string usage();
};

}  // namespace devio_monitor
