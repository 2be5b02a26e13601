#pragma once
// Parses the --simulate scenario text: "key=value,key=value". Unknown keys,
// repeated keys and bad values give an error naming the key.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/Scenario.h"

namespace sim {

struct ScenarioKeyHelp {
    std::string key;
    std::string value;    // value syntax, e.g. "MS"
    std::string meaning;
};

struct ScenarioParseResult {
    std::optional<Scenario> scenario;
    std::string error;  // empty when scenario is set
};

class ScenarioParser {
public:
    static ScenarioParseResult parse(std::string_view text);
    static std::vector<ScenarioKeyHelp> keys();
    // The key list as lines for --help.
    static std::string helpText();
};

}  // namespace sim
