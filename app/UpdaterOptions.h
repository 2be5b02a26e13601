#pragma once
// The updater's own double-dash options (the slash options are
// ParseCommandLine's).

#include <optional>
#include <string>
#include <vector>

namespace r88app {

// Every text is UTF-8.
struct UpdaterOptions {
    bool help = false;
    bool version = false;
    bool verbose = false;             // the trace also on standard error
    bool list = false;                // list the devices and exit
    bool check = false;               // say whether an update is needed, write nothing
    bool json = false;                // one JSON object per line on standard output
    bool simulate = false;
    std::string scenario;            // --simulate=<scenario>; empty: the default one
    bool console = false;
    bool yes = false;                 // press Start by itself
    std::optional<double> waitSeconds;  // above 0, up to kMaxWaitSeconds
    std::optional<std::string> hidTraceFile;
    std::optional<std::string> replayFile;  // --replay FILE: a HID trace instead of a device
    std::string replaySpeed = "asap";       // --replay-speed=asap|recorded
};

struct OptionsResult {
    UpdaterOptions options;
    // Arguments not consumed here, in order, for ParseCommandLine.
    std::vector<std::string> passThrough;
    // Empty on success; otherwise one line saying what is wrong.
    std::string error;
    bool ok() const { return error.empty(); }
};

class OptionsParser {
public:
    static constexpr unsigned kMaxWaitSeconds = 86400;

    // Unknown options and words that are no option are an error; the slash
    // options (an argument starting with '/', or holding "/FORCEDIR=") pass
    // through for ParseCommandLine.
    static OptionsResult parse(const std::vector<std::string>& arguments);

    // The usage text; scenarioKeys lists the simulation keys, one per line.
    static std::string helpText(const std::string& scenarioKeys);
};

}  // namespace r88app
