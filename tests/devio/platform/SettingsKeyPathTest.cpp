/*
 * Pins down how SettingsKeyPath turns a backslash-separated key path into folder names. Components
 * are split on backslashes with empty ones dropped, then lowercased. Any byte outside a small safe
 * set is percent-escaped, so dots, slashes, the store's own file names and case variants can
 * neither climb out of the root nor collide. Names that grow too long are cut and finished with a
 * hash.
 */
#include "devio/platform/SettingsKeyPath.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace devio::platform {
namespace {

struct KeyCase {
    const char* label;
    std::string keyPath;
    std::vector<std::string> folders;
};

class SettingsKeyPathMaps : public ::testing::TestWithParam<KeyCase> {};

TEST_P(SettingsKeyPathMaps, ToFolderNames) {
    EXPECT_EQ(SettingsKeyPath::folderNames(GetParam().keyPath), GetParam().folders);
}

// Escapes use lowercase hex, e.g. a space becomes %20 and the bytes c3 a9 become %c3%a9. A "%"
// becomes %25, so "%2e" cannot pass for an escaped dot, and "#" becomes %23, so no key is named
// like "#values" or "#lock". Only a component that is exactly "." or ".." has its dots escaped;
// "..." and dots between slashes stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsKeyPathMaps,
    ::testing::Values(
        KeyCase{"Plain", "Software\\Brisvale\\xLog", {"software", "brisvale", "xlog"}},
        KeyCase{"TrailingSeparator", "SOFTWARE\\Brisvale\\xLog\\devio\\", {"software", "brisvale", "xlog", "devio"}},
        KeyCase{"EmptyComponents", "\\\\a\\\\b\\", {"a", "b"}},
        KeyCase{"Root", "", {}},
        KeyCase{"Spaces", "R88VANTA Firmware Update v7", {"r88vanta%20firmware%20update%20v7"}},
        KeyCase{"Executable", "r88vanta-update.exe", {"r88vanta-update.exe"}},
        KeyCase{"DotDot", "..\\..\\etc", {"%2e%2e", "%2e%2e", "etc"}},
        KeyCase{"Dot", ".\\x", {"%2e", "x"}},
        KeyCase{"DotsInsideName", "...", {"..."}},
        KeyCase{"Slashes", "a/../../b", {"a%2f..%2f..%2fb"}},
        KeyCase{"AbsoluteSlash", "/etc/passwd", {"%2fetc%2fpasswd"}},
        KeyCase{"Percent", "%2e", {"%252e"}},
        KeyCase{"StoreFileNames", "#values\\#lock", {"%23values", "%23lock"}},
        KeyCase{"NulAndHighBytes", std::string("a\0\xc3\xa9", 4), {"a%00%c3%a9"}},
        KeyCase{"Tilde", "~", {"%7e"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SettingsKeyPath, CaseVariantsShareOneFolder) {
    // Lowercasing happens before escaping, so case variants map to one name, while "-", "_" and
    // "." pass through unchanged.
    EXPECT_EQ(SettingsKeyPath::folderNames("SOFTWARE\\BRISVALE"), SettingsKeyPath::folderNames("software\\brisvale"));
    EXPECT_EQ(SettingsKeyPath::folderName("MiXeD-Case_1.x"), "mixed-case_1.x");
}

TEST(SettingsKeyPath, DistinctNamesNeverShareAFolder) {
    // Each short pair is a raw name beside its own escaped spelling, so a shared folder would mean
    // escaping is not one-to-one; the long names differ only at their tails.
    const std::vector<std::string> names = {
        "a/b", "a%2fb", ".", "%2e", "..", "%2e%2e", "#values", "%23values", "a b", "a%20b",
        "a~", "a%7e", std::string(200, 'x'), std::string(200, 'x') + "y", std::string(199, 'x') + "~",
    };
    std::set<std::string> folders;
    for (const std::string& name : names) {
        const std::string folder = SettingsKeyPath::folderName(name);
        EXPECT_TRUE(folders.insert(folder).second) << name << " -> " << folder;
    }
}

TEST(SettingsKeyPath, LongNamesAreShortenedWithAHash) {
    // All three shorten to 117 characters with "~" at index 100, even 300 slashes that escape to
    // 900 characters; the name is lowercased before hashing, so runs of "K" and "k" agree.
    for (const std::string& name : {std::string(400, 'k'), std::string(300, '/'), std::string(255, '\xff')}) {
        const std::string folder = SettingsKeyPath::folderName(name);
        EXPECT_LE(folder.size(), SettingsKeyPath::kMaxFolderName);
        EXPECT_EQ(folder.size(), 117u);
        EXPECT_EQ(folder[100], '~');
        EXPECT_EQ(folder, SettingsKeyPath::folderName(name)) << "must be deterministic";
    }
    EXPECT_EQ(SettingsKeyPath::folderName(std::string(400, 'K')), SettingsKeyPath::folderName(std::string(400, 'k')));
}

TEST(SettingsKeyPath, FolderNamesUseOnlySafeCharacters) {
    std::string every;
    // Bytes 1 to 255 in one name; after escaping and shortening, only lowercase letters, digits,
    // ".", "_", "-", "%" and "~" may remain.
    for (int c = 1; c < 256; ++c) every += static_cast<char>(c);
    const std::string folder = SettingsKeyPath::folderName(every);
    for (char c : folder) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-' ||
                          c == '%' || c == '~';
        EXPECT_TRUE(safe) << static_cast<int>(static_cast<unsigned char>(c));
    }
}

}  // namespace
}  // namespace devio::platform
