/*
 * These tests cover the name-keyed lock shared by threads and processes: how a lock name becomes a
 * file name, which folder holds the lock files for a given environment and user, and how locking
 * behaves. The same name passed to open yields the same shared object, and its lock file sits in a
 * folder closed to group and others. lock, tryLock and lockFor count repeated takes by the owning
 * thread, and unlock must be called as many times; other threads and forked children see the lock
 * as held. The fixture points XDG_RUNTIME_DIR at a fresh temporary folder, so each test gets its
 * own lock folder.
 */
#include "devio/platform/CrossProcessLock.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "tests/support/ForkedChild.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempFolder.h"

namespace devio::platform {
namespace {

namespace fs = std::filesystem;
using test::ForkedChild;

struct NameCase {
    const char* label;
    std::string name;
    std::string file;
};

// Each NameCase runs as its own named instance, labelled by the case's label field.
class CrossProcessLockFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(CrossProcessLockFileName, IsSafeAndKeepsReadableNames) {
    EXPECT_EQ(CrossProcessLock::fileName(GetParam().name), GetParam().file);
}

// '/' becomes %2f and '\\' becomes %5c, so no name can climb out of the folder. '%' itself becomes
// %25, so "%2f" cannot meet the file of "/". Letter case is kept, and a space, NUL or 0xff byte is
// escaped as lowercase hex; ".lock" is always appended, so ".." becomes "...lock".
INSTANTIATE_TEST_SUITE_P(
    Cases, CrossProcessLockFileName,
    ::testing::Values(NameCase{"Device", "devio_0x1", "devio_0x1.lock"},
                      NameCase{"CaseKept", "BrisVarnel", "BrisVarnel.lock"},
                      NameCase{"Backslash", "Global\\Pavix", "Global%5cPavix.lock"},
                      NameCase{"Climbing", "../../etc/passwd", "..%2f..%2fetc%2fpasswd.lock"},
                      NameCase{"DotDot", "..", "...lock"},
                      NameCase{"Percent", "%2f", "%252f.lock"},
                      NameCase{"Bytes", std::string("a b\0\xff", 5), "a%20b%00%ff.lock"}),
    [](const auto& info) { return std::string(info.param.label); });

// At 300 bytes, and at 120 or 121 slashes (360 or 363 bytes once escaped), each name is past the
// 255-byte file name limit. The results must fit, be the same on every call, and differ even for
// names that differ only in their last byte or in case.
TEST(CrossProcessLockFileNames, LongNamesAreHashedAndStayDistinct) {
    std::set<std::string> files;
    for (const std::string& name : {std::string(300, 'a'), std::string(300, 'a') + "b", std::string(300, 'A'),
                                    std::string(120, '/'), std::string(121, '/')}) {
        const std::string file = CrossProcessLock::fileName(name);
        EXPECT_LE(file.size(), 255u);
        EXPECT_EQ(file, CrossProcessLock::fileName(name));
        // insert reports false for .second when the file name was already produced by an earlier
        // name.
        EXPECT_TRUE(files.insert(file).second) << name;
    }
}

// Where the locks live, whatever the environment and whoever runs us.
TEST(CrossProcessLockFolder, FollowsTheEnvironmentAndTheUser) {
    const auto none = [](const fs::path&) { return false; };
    const auto any = [](const fs::path&) { return true; };
    // This predicate owns only the /run/user folders of uid 1000 and of root.
    const auto ownRunUser = [](const fs::path& path) { return path == "/run/user/1000" || path == "/run/user/0"; };
    const fs::path cache = "/home/u/.cache";
    const struct {
        const char* label;
        const char* runtimeDir;
        unsigned uid;
        std::function<bool(const fs::path&)> ownFolder;
        std::function<bool(const fs::path&)> claimable;
        fs::path cacheHome;
        fs::path expected;
        fs::path refused;
    } cases[] = {
        {"runtime folder given", "/run/user/1000", 1000, none, none, cache, "/run/user/1000/devio-locks", {}},
        {"unset, own /run/user folder", nullptr, 1000, ownRunUser, none, cache, "/run/user/1000/devio-locks", {}},
        {"relative, own /run/user folder", "run", 1000, ownRunUser, any, cache, "/run/user/1000/devio-locks", {}},
        {"unset, no /run/user folder", nullptr, 1000, none, any, cache, "/tmp/devio-locks-1000", {}},
        // Someone else made our /tmp folder first: locks must still work, elsewhere.
        {"/tmp folder taken", nullptr, 1000, none, none, cache, "/home/u/.cache/devio-locks", "/tmp/devio-locks-1000"},
        {"/tmp folder taken, no home", nullptr, 1000, none, none, {}, "/tmp/devio-locks-1000", {}},
        {"root under sudo with its own /run/user folder", nullptr, 0, ownRunUser, any, cache, "/run/user/0/devio-locks", {}},
        // No other user can make this folder before us, as one could in /tmp.
        {"root under sudo without one", nullptr, 0, none, none, cache, "/run/devio-locks", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A null runtimeDir means the variable is unset, and a relative one ("run") is ignored.
        // Otherwise the choice falls to /run/user/<uid>, then /tmp/devio-locks-<uid>, then the
        // cache home. refused records a /tmp folder passed over because it could not be claimed,
        // but only when a cache home was there to fall back to.
        const auto choice = CrossProcessLock::folderFor(c.runtimeDir, c.uid, c.ownFolder, c.claimable, c.cacheHome);
        EXPECT_EQ(choice.folder, c.expected);
        EXPECT_EQ(choice.refused, c.refused);
    }
    const test::ScopedEnvironment runtime("XDG_RUNTIME_DIR", "/run/user/1000");
    EXPECT_EQ(CrossProcessLock::folder(), fs::path("/run/user/1000/devio-locks")) << "the environment is read";
    // The environment named a usable runtime folder, so no folder was refused and the note is
    // empty.
    EXPECT_EQ(CrossProcessLock::takeFolderNote(), "") << "nothing was passed over";
}

class CrossProcessLockTest : public ::testing::Test {
protected:
    // scratch_ is declared before runtime_ and so is built first. That order makes its path valid
    // when runtime_ is initialised.
    CrossProcessLockTest() : runtime_("XDG_RUNTIME_DIR", scratch_.path().c_str()) {}

    // The child opens the lock by name in a separate process. Its exit code is 2 if open failed, 0
    // if it took the lock and 1 if the lock was held elsewhere.
    static int tryInChild(const char* name) {
        ForkedChild child([name] {
            auto lock = CrossProcessLock::open(name);
            return !lock ? 2 : lock->tryLock() ? 0 : 1;
        });
        return child.wait();
    }

    test::TempFolder scratch_;
    test::ScopedEnvironment runtime_;
};

TEST_F(CrossProcessLockTest, OneObjectPerNameInAPrivateFolder) {
    auto first = CrossProcessLock::open("devio_0x1");
    ASSERT_NE(first, nullptr);
    // open hands back the same shared object for a repeated name, so the pointers compare equal.
    EXPECT_EQ(CrossProcessLock::open("devio_0x1"), first);
    EXPECT_NE(CrossProcessLock::open("DEVIO_0x1"), first) << "names are case-sensitive";

    const auto groupOrOthers = fs::perms::group_all | fs::perms::others_all;
    // symlink_status checks the folder itself rather than whatever a link might point to. No group
    // or others permission bits may be set.
    EXPECT_EQ(fs::symlink_status(CrossProcessLock::folder()).permissions() & groupOrOthers, fs::perms::none);
    const fs::path file = CrossProcessLock::folder() / CrossProcessLock::fileName("devio_0x1");
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(fs::status(file).permissions() & groupOrOthers, fs::perms::none);
}

// The folder is made private by hand and a symlink is planted where the lock file would be. open
// must return null, and the link's target must not come into being through it.
TEST_F(CrossProcessLockTest, LockFileThatIsALinkIsRefused) {
    fs::create_directory(CrossProcessLock::folder());
    fs::permissions(CrossProcessLock::folder(), fs::perms::owner_all, fs::perm_options::replace);
    const fs::path target = scratch_.path() / "target";
    fs::create_symlink(target, CrossProcessLock::folder() / CrossProcessLock::fileName("linked"));
    EXPECT_EQ(CrossProcessLock::open("linked"), nullptr);
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(CrossProcessLockTest, OnlyTheOwnerUnlocks) {
    auto lock = CrossProcessLock::open("owner");
    ASSERT_TRUE(lock->lock());
    bool unlockedByOther = true;
    // A thread that does not own the lock gets false from unlock, and the lock stays held, as the
    // child's result of 1 shows.
    std::thread other([&] { unlockedByOther = lock->unlock(); });
    other.join();
    EXPECT_FALSE(unlockedByOther);
    EXPECT_EQ(tryInChild("owner"), 1);
    EXPECT_TRUE(lock->unlock());
    EXPECT_FALSE(lock->unlock()) << "nothing left to release";
    EXPECT_EQ(tryInChild("owner"), 0);
}

// A bounded wait gives up while the holder keeps the lock, whether the holder
// is a thread of ours or another process, and succeeds once it is free.
TEST_F(CrossProcessLockTest, BoundedWaitEndsWhileAnotherHolds) {
    auto lock = CrossProcessLock::open("bounded");
    ASSERT_NE(lock, nullptr);
    {
        ASSERT_TRUE(lock->lock());
        bool otherThread = true;
        std::thread other([&] { otherThread = lock->lockFor(std::chrono::milliseconds(20)); });
        other.join();
        EXPECT_FALSE(otherThread) << "a thread of this process took the lock we hold";
        ForkedChild child([] {
            auto theirs = CrossProcessLock::open("bounded");
            return !theirs ? 2 : theirs->lockFor(std::chrono::milliseconds(20)) ? 0 : 1;
        });
        EXPECT_EQ(child.wait(), 1) << "another process took the lock we hold";
        EXPECT_TRUE(lock->unlock());
    }
    // Calling lockFor(0) on a free lock still takes it. The second lockFor is a re-entry by the
    // owner, which is why two unlocks follow before a child can take the lock.
    EXPECT_TRUE(lock->lockFor(std::chrono::milliseconds(0))) << "a free lock is taken even with no time to wait";
    EXPECT_TRUE(lock->lockFor(std::chrono::milliseconds(20))) << "and again by its owner";
    EXPECT_EQ(tryInChild("bounded"), 1);
    EXPECT_TRUE(lock->unlock());
    EXPECT_TRUE(lock->unlock());
    EXPECT_EQ(tryInChild("bounded"), 0);
}

TEST_F(CrossProcessLockTest, TryLockCountsLikeLock) {
    auto lock = CrossProcessLock::open("counted");
    // The owner takes the lock twice; a single unlock still leaves it held against another
    // process.
    ASSERT_TRUE(lock->tryLock());
    ASSERT_TRUE(lock->tryLock());
    bool otherThread = true;
    std::thread other([&] { otherThread = lock->tryLock(); });
    other.join();
    EXPECT_FALSE(otherThread);
    EXPECT_TRUE(lock->unlock());
    EXPECT_EQ(tryInChild("counted"), 1);
    EXPECT_TRUE(lock->unlock());
    EXPECT_EQ(tryInChild("counted"), 0);
}

// A forked child inherits the parent's descriptor; it must not share the
// parent's ownership through it, nor be able to release it.
TEST_F(CrossProcessLockTest, ForkedChildDoesNotInheritOwnership) {
    auto lock = CrossProcessLock::open("inherited");
    ASSERT_TRUE(lock->lock());
    // The child captures the parent's lock object. It exits with 3 if unlock succeeded, 4 if
    // tryLock did, and 5 if open returned a different object; only 0 passes.
    ForkedChild child([&] {
        if (lock->unlock()) return 3;
        if (lock->tryLock()) return 4;
        return CrossProcessLock::open("inherited") == lock ? 0 : 5;
    });
    EXPECT_EQ(child.wait(), 0);
    // Nothing the child did released or shared the parent's hold.
    EXPECT_EQ(tryInChild("inherited"), 1) << "the parent still holds it";
    EXPECT_TRUE(lock->unlock());
}

}  // namespace
}  // namespace devio::platform
