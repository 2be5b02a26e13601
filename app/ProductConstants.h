#pragma once
// Product constants every visible text is built from, and the updater's
// per-user settings key.

#include <string>

namespace r88app {

inline constexpr char kProductName[] = "R88 VANTA Gaming Mouse";
inline constexpr char kPackageVersion[] = "127.1.7";
inline const std::string kProductNamePlaceholder = std::string("%%") + "DFU_PRODUCT_NAME" + "%%";
inline const std::string kPackageVersionPlaceholder = std::string("%%") + "DFU_PACKAGE_VERSION" + "%%";

inline constexpr int kSettingsKeyVersion = 7;
inline const std::string kSettingsKeyPath =
    std::string("Software\\Brisvale\\R88VANTA Firmware Update v") + std::to_string(kSettingsKeyVersion);

// Language id of English (United States), the fallback table.
inline constexpr unsigned kEnglishLanguageId = 1033;

}  // namespace r88app
