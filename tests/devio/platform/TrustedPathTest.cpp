/*
 * Checks that TrustedPath::problem and TrustedPath::trusted agree on which paths only root and a
 * given user can change. SetUp builds a tree of folders, files and links with set modes under a
 * temporary folder. When running as root, it also hands some of them to user kOther. Each case
 * names a path below that folder, the user asking, and the exact problem text expected, where "{}"
 * is expanded to the folder's path. Cases that depend on root's changes are skipped otherwise, and
 * trusted must be true exactly when problem returns an empty string.
 */
#include "devio/platform/TrustedPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TempFolder.h"

namespace devio::platform {
namespace {

namespace fs = std::filesystem;

// User id given to every "theirs" entry by lchown; the expected messages spell it out as "user
// 12345", so changing it means changing those texts too.
constexpr std::uint32_t kOther = 12345;
// A second user id that owns nothing in the tree, so kOther's "user" folder is someone else's to
// it.
constexpr std::uint32_t kNeighbour = 4321;

// A tree under a fresh temporary folder; "theirs" parts belong to kOther,
// which only root can arrange. As anyone else, a folder's group is the
// tester's own, so the group cases need root as well.
class TrustedPathTest : public ::testing::Test {
protected:
    // The temporary folder is on every case's path, so it is set to 0755 so that its own mode
    // cannot decide a case.
    void SetUp() override {
        chmod(base_.path(), 0755);
        folder("own", 0700);
        folder("open", 0777);
        folder("group", 0775);
        folder("own-group", 0775);
        folder("sticky", 01777);
        folder("sticky/mine", 0700);
        // A plain file, so that "own/file/below" has a file where a folder would be.
        std::ofstream(base_ / "own/file") << "x";
        // A relative target resolves against the link's folder, the temporary folder, while
        // "dangling" points at "nowhere", which is never created.
        link("own", "link");
        link(base_ / "open", "to-open");
        link(base_ / "nowhere", "dangling");
        // Without root nothing can be given to another user, so the tree ends here and the cases
        // marked needsOtherOwner are skipped.
        if (!root()) return;
        folder("theirs", 0755);
        folder("theirs/inner", 0700);
        folder("sticky/their-folder", 0700);
        folder("user", 0700);
        link(base_ / "theirs", "to-theirs");
        link(base_ / "own", "sticky/their-link");
        link(base_ / "own", "theirs/link");
        for (const char* name : {"theirs", "theirs/inner", "sticky/their-folder", "user", "sticky/their-link",
                                 "theirs/link"}) {
            // lchown changes the owner of a link itself rather than its target, so "to-theirs"
            // stays ours while "sticky/their-link" and "theirs/link" become kOther's; an ASSERT
            // failure here ends SetUp.
            ASSERT_EQ(::lchown((base_ / name).c_str(), kOther, kOther), 0) << name;
        }
        // Ours, but in a group of another user's.
        ASSERT_EQ(::chown((base_ / "group").c_str(), -1, kOther), 0);
    }

    // Effective uid, the same id the cases use as "me".
    static bool root() { return ::geteuid() == 0; }

    // Creates the folder and then forces its mode, so a later case sees exactly the bits given,
    // such as 01777 for "sticky".
    void folder(const std::string& name, mode_t mode) {
        fs::create_directory(base_ / name);
        chmod(base_ / name, mode);
    }
    // chmod, not the mode given to mkdir: the umask must not decide a case.
    static void chmod(const fs::path& path, mode_t mode) { ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path; }
    // The target is stored as given; the link's name is always placed under the temporary folder.
    void link(const fs::path& target, const std::string& name) { fs::create_symlink(target, base_ / name); }

    // "{}" in a case's text stands for the temporary folder.
    std::string expand(std::string text) const {
        // Searches again from the start after each replacement. For example, "{}/open is writable
        // by others" becomes the temporary folder's path followed by "/open is writable by
        // others".
        for (std::size_t at = text.find("{}"); at != std::string::npos; at = text.find("{}")) {
            text.replace(at, 2, base_.str());
        }
        return text;
    }

    test::TempFolder base_;
};

// One row of the table: the path is joined to the temporary folder, and the problem text is
// expanded before it is compared.
struct TrustCase {
    const char* name;
    const char* path;  // below the temporary folder
    std::uint32_t user;
    const char* problem;  // "" when trusted
    // True when the case relies on ownership or group changes that SetUp makes only as root.
    bool needsOtherOwner;
};

TEST_F(TrustedPathTest, OnlyRootAndTheUserMayChangeWhatThePathNames) {
    // The effective uid is used as the asking user in every case except the last two.
    const std::uint32_t me = ::geteuid();
    const TrustCase cases[] = {
        {"parts that do not exist yet", "missing/deeper", me, "", false},
        {"a private folder of ours", "own/new", me, "", false},
        {"a file in a folder of ours", "own/file", me, "", false},
        {"nothing can be below a file", "own/file/below", me, "", false},
        {"a folder writable by others on the way", "open/new", me, "{}/open is writable by others", false},
        {"the named folder writable by others", "open", me, "{}/open is writable by others", false},
        {"a folder writable by another user's group", "group/new", me, "{}/group is writable by its group", true},
        // Run as root: root's group holds nobody else (true wherever it lists no members).
        {"a folder writable by the user's own group", "own-group/new", me, "", true},
        {"a sticky folder itself", "sticky", me, "", false},
        {"our entry in a sticky folder", "sticky/mine/new", me, "", false},
        {"a new entry in a sticky folder", "sticky/new", me, "", false},
        {"a link of ours to a folder of ours", "link/new", me, "", false},
        {"a link of ours to a folder writable by others", "to-open/new", me, "{}/open is writable by others", false},
        {"a link that leads nowhere", "dangling/new", me, "{}/dangling/new goes through a broken link", false},
        {"another user's folder on the way", "theirs/inner/new", me, "{}/theirs is owned by user 12345", true},
        {"another user's folder named", "theirs", me, "{}/theirs is owned by user 12345", true},
        {"another user's entry in a sticky folder", "sticky/their-folder/new", me,
         "{}/sticky/their-folder is owned by user 12345", true},
        {"another user's link in a sticky folder", "sticky/their-link/new", me,
         "{}/sticky/their-link is owned by user 12345", true},
        {"a link of ours to another user's folder", "to-theirs/new", me, "{}/theirs is owned by user 12345", true},
        {"a link in another user's folder", "theirs/link/new", me, "{}/theirs is owned by user 12345", true},
        {"the user's own folder, for that user", "user/new", kOther, "", true},
        {"that folder, for someone else", "user/new", kNeighbour, "{}/user is owned by user 12345", true},
    };
    for (const TrustCase& c : cases) {
        // Cases that need root are skipped one by one, so a non-root run still checks every other
        // row.
        if (c.needsOtherOwner && !root()) continue;
        EXPECT_EQ(TrustedPath::problem(base_ / c.path, c.user), expand(c.problem)) << c.name;
        // The boolean form must match the text form: trusted exactly when no problem is reported.
        EXPECT_EQ(TrustedPath::trusted(base_ / c.path, c.user), std::string(c.problem).empty()) << c.name;
    }
    // Skips only after the loop, so the non-root cases have already been checked, and the run is
    // reported as skipped rather than passed.
    if (!root()) GTEST_SKIP() << "the cases with another user's folders need root to give folders away";
}

}  // namespace
}  // namespace devio::platform
