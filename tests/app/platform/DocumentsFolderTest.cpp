/*
 * Tests how the documents folder is found: parsing the text of a user-dirs.dirs file against a
 * given home, resolving from an injected environment lookup with an optional home, and a root
 * variant that also takes a predicate deciding which paths it may accept. Each table row runs
 * against its own TempFolder, so no row sees files written by another. The last test uses the real
 * process environment through DocumentsFolder::user and is skipped unless the test runs as root.
 */
#include "app/platform/DocumentsFolder.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>

namespace {

using r88app::platform::DocumentsFolder;

// A row whose expected value is nullopt means parseUserDirs must find no usable XDG_DOCUMENTS_DIR
// in the content.
struct ParseCase {
    const char* name;
    const char* content;
    std::optional<std::filesystem::path> expected;
};

// These rows show that "$HOME/" gives the home itself, that "$HOMEX" is not expanded and is then
// refused as a relative path, that CRLF line ends and spaces around '=' are accepted, that escaped
// quotes are unescaped, and that the last assignment in the file wins.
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
        // The row name is streamed so a failing row can be identified.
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
        // The config folder is created so the user-dirs file can be written into it, and
        // XDG_CONFIG_HOME in the row's lookup points at it, so each row reads only its own file.
        std::filesystem::create_directories(config);
        auto env = c.env;
        env["XDG_CONFIG_HOME"] = config.string();
        // The ofstream is a temporary, so it is flushed and closed at the end of this statement,
        // before resolve reads the file.
        if (c.userDirs != nullptr) std::ofstream(config / "user-dirs.dirs") << c.userDirs;
        const auto lookup = [&env](const char* name) -> std::optional<std::string> {
            const auto it = env.find(name);
            if (it == env.end()) return std::nullopt;
            return it->second;
        };
        // The home is passed only when withHome is set; the "no home" row expects nullopt even
        // though no other source names a folder.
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

struct RootCase {
    const char* name;
    // The temporary folder's path is only known at run time, so expand substitutes it for every
    // "{}".
    std::map<std::string, std::string> env;  // "{}" stands for the temporary folder
    const char* rootUserDirs;                // root's user-dirs.dirs when not null
    bool withRootHome;
    std::optional<std::string> expected;  // "{}" stands for the temporary folder
};

// Root run with a person's environment (sudo keeping HOME or more): the
// person's folders, and what their files say, must not decide where root
// writes. "ann" is the person's home, "root" root's own; "/srv" counts as safe.
TEST(DocumentsFolderTest, AsRootTakesOnlyFoldersNoOtherUserControls) {
    const RootCase cases[] = {
        {"root's own environment", {{"HOME", "{}/root"}}, nullptr, true, "{}/root/Documents"},
        {"root's own user-dirs file", {{"HOME", "{}/root"}}, "XDG_DOCUMENTS_DIR=\"$HOME/Files\"\n", true,
         "{}/root/Files"},
        {"a safe XDG_DOCUMENTS_DIR", {{"XDG_DOCUMENTS_DIR", "/srv/docs"}, {"HOME", "{}/ann"}}, nullptr, true,
         "/srv/docs"},
        {"the person's HOME and their user-dirs file", {{"HOME", "{}/ann"}}, nullptr, true, "{}/root/Documents"},
        {"the person's XDG_DOCUMENTS_DIR", {{"XDG_DOCUMENTS_DIR", "{}/ann/Docs"}, {"HOME", "{}/root"}}, nullptr, true,
         "{}/root/Documents"},
        {"the person's XDG_CONFIG_HOME", {{"XDG_CONFIG_HOME", "{}/ann/.config"}, {"HOME", "{}/root"}}, nullptr, true,
         "{}/root/Documents"},
        {"root's user-dirs file naming the person's folder", {{"HOME", "{}/root"}},
         "XDG_DOCUMENTS_DIR=\"{}/ann/Docs\"\n", true, std::nullopt},
        {"no home of root's own", {{"HOME", "{}/ann"}}, nullptr, false, std::nullopt},
    };
    for (const auto& c : cases) {
        devio::test::TempFolder folder;
        const auto expand = [&folder](std::string text) {
            // Each pass searches again from the start and replaces one "{}" with the temporary
            // folder's path, until none is left.
            for (auto at = text.find("{}"); at != std::string::npos; at = text.find("{}")) text.replace(at, 2, folder.str());
            return text;
        };
        const auto ann = folder / "ann";
        const auto root = folder / "root";
        std::filesystem::create_directories(ann / ".config");
        std::filesystem::create_directories(root / ".config");
        // The person's user-dirs file always names /srv/ann-docs, so any row whose result took
        // that path would show it; no row expects it.
        std::ofstream(ann / ".config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"/srv/ann-docs\"\n";
        if (c.rootUserDirs != nullptr) std::ofstream(root / ".config" / "user-dirs.dirs") << expand(c.rootUserDirs);
        const auto lookup = [&](const char* name) -> std::optional<std::string> {
            const auto it = c.env.find(name);
            if (it == c.env.end()) return std::nullopt;
            return expand(it->second);
        };
        // Returns true exactly when the path is not inside the person's home: std::mismatch stops
        // before the end of that home only if a component differs or the path is shorter. For
        // example "<tmp>/ann/Docs" matches every component, so it returns false, while
        // "<tmp>/root/Documents" differs at "root" and returns true.
        const auto trusted = [&ann](const std::filesystem::path& path) {
            return std::mismatch(ann.begin(), ann.end(), path.begin(), path.end()).first != ann.end();
        };
        const auto result =
            DocumentsFolder::resolveAsRoot(lookup, c.withRootHome ? std::optional(root) : std::nullopt, trusted);
        EXPECT_EQ(result, c.expected ? std::optional<std::filesystem::path>(expand(*c.expected)) : std::nullopt)
            << c.name;
    }
}

// The same through the process's own environment, as root.
TEST(DocumentsFolderTest, ARunAsRootDoesNotTakeAnotherUsersDocuments) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, and root to give a folder away";
    devio::test::TempFolder folder;
    const auto ann = folder / "ann";
    std::filesystem::create_directories(ann / "Docs");
    // Handing the folder to uid 12345 makes it belong to another user, which only root can do.
    ASSERT_EQ(::chown(ann.c_str(), 12345, 12345), 0);
    const devio::test::ScopedEnvironment home("HOME", ann.c_str());
    const devio::test::ScopedEnvironment documents("XDG_DOCUMENTS_DIR", (ann / "Docs").c_str());
    const devio::test::ScopedEnvironment config("XDG_CONFIG_HOME", nullptr);
    const auto result = DocumentsFolder::user();
    // Root's own documents folder, or none; never the person's.
    const bool underAnn = result && result->string().rfind(ann.string(), 0) == 0;
    EXPECT_FALSE(underAnn) << result.value_or("(none)");
}
}  // namespace
