#include "app/platform/UdevRuleHint.h"

namespace r88app::platform {

// Windows lets every user open the vendor collections: no rule to install.
std::string UdevRuleHint::command() { return {}; }

}  // namespace r88app::platform
