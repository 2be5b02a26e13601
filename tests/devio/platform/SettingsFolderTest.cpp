/*
 * Checks SettingsFolder::create when the test runs as root. It must build a key's folders only
 * along a path that stays root's own, and it must refuse with an exact message when a folder or
 * link on the way belongs to another user, or when root's own link leads into such a folder. Each
 * case pairs the folder to create with the expected message, or none, and the place where the new
 * folder must or must not appear.
 */
#include "devio/platform/SettingsFolder.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/TempFolder.h"

namespace devio::platform {
namespace {

namespace fs = std::filesystem;

// Owner given to the other user's folder and link; the expected messages name it as user 12345.
constexpr uid_t kOther = 12345;

// Run as root with a person's environment, creating a key must not put root's
// folders into theirs (they could no longer write there) nor follow a link
// they placed.
TEST(SettingsFolderAsRoot, GoesThroughNoFolderOrLinkOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, and root to give folders away";
    const test::TempFolder base;
    const auto at = [&base](const char* name) { return base.path() / name; };
    fs::create_directories(at("theirs"));
    fs::create_directories(at("store"));
    fs::create_directories(at("elsewhere"));
    // Three links in store: one later handed to the other user, one of root's pointing into the
    // other user's folder, and one of root's pointing at root's own elsewhere.
    fs::create_symlink(at("elsewhere"), at("store/their-link"));
    fs::create_symlink(at("theirs"), at("store/root-link-to-theirs"));
    fs::create_symlink(at("elsewhere"), at("store/root-link"));
    ASSERT_EQ(::chown(at("theirs").c_str(), kOther, kOther), 0);
    // lchown changes the link itself, not its target, so elsewhere stays root's.
    ASSERT_EQ(::lchown(at("store/their-link").c_str(), kOther, kOther), 0);
    const std::string notFollowed = "; a run as root does not go through it";
    const struct {
        const char* name;
        const char* folder;
        std::string problem;  // empty: created
        const char* createdAt;  // where the new folder must (or must not) appear
    } cases[] = {
        {"folders of root's", "store/key/sub", "", "store/key/sub"},
        {"another user's folder", "theirs/key", at("theirs").string() + " belongs to user 12345" + notFollowed,
         "theirs/key"},
        {"another user's link", "store/their-link/key",
         at("store/their-link").string() + " is a link of user 12345" + notFollowed, "elsewhere/key"},
        {"root's link into another user's folder", "store/root-link-to-theirs/key",
         at("store/root-link-to-theirs").string() + " is a link and " + at("theirs").string() +
             " is owned by user 12345" + notFollowed,
         "theirs/key"},
        {"root's link to root's folder", "store/root-link/key", "", "elsewhere/key"},
    };
    for (const auto& c : cases) {
        std::string problem;
        // createdAt is checked on the target side of any link, e.g. the accepted root link must
        // yield elsewhere/key, while a refused link must leave nothing there.
        EXPECT_EQ(SettingsFolder(at(c.folder)).create(problem), c.problem.empty()) << c.name;
        EXPECT_EQ(problem, c.problem) << c.name;
        EXPECT_EQ(fs::is_directory(at(c.createdAt)), c.problem.empty()) << c.name;
    }
}

}  // namespace
}  // namespace devio::platform
