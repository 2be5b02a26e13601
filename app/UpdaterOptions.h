#pragma once
// The updater's own double-dash options (the slash options are
// ParseCommandLine's).

#include <optional>
#include <string>
#include <vector>

namespace r88app {

struct UpdaterOptions {
    bool help = false;
    bool version = false;
    bool simulate = false;
    std::wstring scenario;            // --simulate=<scenario>; empty: the default one
    bool console = false;
    bool yes = false;                 // press Start by itself
    std::optional<double> waitSeconds;  // above 0, up to kMaxWaitSeconds
    std::optional<std::wstring> hidTraceFile;
    std::optional<std::wstring> replayFile;  // --replay FILE: a HID trace instead of a device
    std::wstring replaySpeed = L"asap";       // --replay-speed=asap|recorded
};

struct OptionsResult {
    UpdaterOptions options;
    // Arguments not consumed here, in order, for ParseCommandLine.
    std::vector<std::wstring> passThrough;
    // Empty on success; otherwise one line saying what is wrong.
    std::string error;
    bool ok() const { return error.empty(); }
};

class OptionsParser {
public:
    static constexpr unsigned kMaxWaitSeconds = 86400;

    // Unknown double-dash options are an error; other arguments pass through.
    static OptionsResult parse(const std::vector<std::wstring>& arguments);

    // The usage text; scenarioKeys lists the simulation keys, one per line.
    static std::string helpText(const std::string& scenarioKeys);
};

}  // namespace r88app
