#include "app/platform/DocumentsFolder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace {

using r88app::platform::DocumentsFolder;

struct ParseCase {
    const char* name;
    const char* content;
    std::optional<std::filesystem::path> expected;
};

TEST(DocumentsFolderTest, ParsesUserDirsFile) {
    const std::filesystem::path home = "/home/ann";
    const ParseCase cases[] = {
        {"relative to home", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", home / "Dokumente"},
        {"absolute", "XDG_DOCUMENTS_DIR=\"/data/docs\"\n", std::filesystem::path("/data/docs")},
        {"escaped quote and spaces", "  XDG_DOCUMENTS_DIR = \"$HOME/My \\\"Docs\\\"\"\r\n", home / "My \"Docs\""},
        {"home itself", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", home},
        {"comment and other keys ignored",
         "# XDG_DOCUMENTS_DIR=\"/nope\"\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", std::nullopt},
        {"relative path rejected", "XDG_DOCUMENTS_DIR=\"Documents\"\n", std::nullopt},
        {"unterminated quote rejected", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\n", std::nullopt},
        {"$HOMEX is not $HOME", "XDG_DOCUMENTS_DIR=\"$HOMEX/Docs\"\n", std::nullopt},
        {"last assignment wins", "XDG_DOCUMENTS_DIR=\"/a\"\nXDG_DOCUMENTS_DIR=\"/b\"\n", std::filesystem::path("/b")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DocumentsFolder::parseUserDirs(c.content, home), c.expected) << c.name;
    }
}

struct ResolveCase {
    const char* name;
    std::map<std::string, std::string> env;
    const char* userDirs;  // written to <config>/user-dirs.dirs when not null
    bool withHome;
    std::optional<std::string> expectedRelativeToHome;  // "" = home itself; absolute stays absolute
};

TEST(DocumentsFolderTest, ResolvesInOrderEnvironmentThenUserDirsThenFallback) {
    const ResolveCase cases[] = {
        {"environment wins", {{"XDG_DOCUMENTS_DIR", "/srv/docs"}}, "XDG_DOCUMENTS_DIR=\"$HOME/F\"\n", true, "/srv/docs"},
        {"relative environment ignored", {{"XDG_DOCUMENTS_DIR", "docs"}}, nullptr, true, "Documents"},
        {"user-dirs file", {}, "XDG_DOCUMENTS_DIR=\"$HOME/Files\"\n", true, "Files"},
        {"file without the key", {}, "XDG_MUSIC_DIR=\"$HOME/M\"\n", true, "Documents"},
        {"no file", {}, nullptr, true, "Documents"},
        {"no home", {}, nullptr, false, std::nullopt},
    };
    for (const auto& c : cases) {
        devio::test::TempFolder folder;
        const auto home = folder / "home";
        const auto config = folder / "config";
        std::filesystem::create_directories(config);
        auto env = c.env;
        env["XDG_CONFIG_HOME"] = config.string();
        if (c.userDirs != nullptr) std::ofstream(config / "user-dirs.dirs") << c.userDirs;
        const auto lookup = [&env](const char* name) -> std::optional<std::string> {
            const auto it = env.find(name);
            if (it == env.end()) return std::nullopt;
            return it->second;
        };
        const auto result = DocumentsFolder::resolve(lookup, c.withHome ? std::optional(home) : std::nullopt);
        if (!c.expectedRelativeToHome) {
            EXPECT_EQ(result, std::nullopt) << c.name;
        } else if (!c.expectedRelativeToHome->empty() && (*c.expectedRelativeToHome)[0] == '/') {
            EXPECT_EQ(result, std::filesystem::path(*c.expectedRelativeToHome)) << c.name;
        } else {
            EXPECT_EQ(result, home / *c.expectedRelativeToHome) << c.name;
        }
    }
}

}  // namespace
