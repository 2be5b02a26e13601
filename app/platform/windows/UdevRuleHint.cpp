#include "app/platform/UdevRuleHint.h"

namespace r88app::platform {

// Windows lets every user open the vendor collections: no rule to install.
std::string UdevRuleHint::command() { return {}; }
bool UdevRuleHint::installed() { return false; }
bool UdevRuleHint::installedIn(const std::vector<std::filesystem::path>&) { return false; }

}  // namespace r88app::platform
