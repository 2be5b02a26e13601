/*
 * Exercises NamedMutex, which takes a file lock through CrossProcessLock in a lock folder under
 * XDG_RUNTIME_DIR, across threads and forked processes. The fixture points that variable at a
 * fresh temporary folder. Its probes ask from a separate thread or child process whether the lock
 * is taken, because the owning thread could simply take it again. A true second constructor
 * argument takes the lock at construction, and the destructor releases it. Other cases cover
 * killed holders, the empty name, and lock folders that NamedMutex reports once on stderr.
 */
#include "devio/base/NamedMutex.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ForkedChild.h"
#include "devio/platform/CrossProcessLock.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempFolder.h"

namespace devio {
namespace {

namespace fs = std::filesystem;
using platform::CrossProcessLock;
using test::ForkedChild;
using test::Pipe;

// The report text that the tests search for in captured stderr.
constexpr const char* kAssertLine = "ASSERT FAILURE! Expression: hMutex_ != NULL";

// Every test gets its own lock folder so parallel runs cannot meet.
class NamedMutexTest : public ::testing::Test {
protected:
    NamedMutexTest() : runtime_("XDG_RUNTIME_DIR", scratch_.path().c_str()) {}

    // Whether some other thread or process holds the lock right now.
    static bool heldElsewhere(const char* name) {
        bool held = false;
        std::thread probe([&] {
            auto lock = CrossProcessLock::open(name);
            // A failed open counts as not held. A successful try is undone at once, so the probe
            // leaves the lock as it found it.
            held = lock && !lock->tryLock();
            if (lock && !held) lock->unlock();
        });
        probe.join();
        return held;
    }
    static bool heldByAnotherProcess(const char* name) {
        ForkedChild child([name] {
            auto lock = CrossProcessLock::open(name);
            // Exit status 2 means the lock could not be opened, 0 that it was free and 1 that it
            // was busy; only 1 counts as held.
            return !lock ? 2 : lock->tryLock() ? 0 : 1;
        });
        return child.wait() == 1;
    }

    // Declared before runtime_ because members are built in declaration order, and runtime_'s
    // initializer reads this folder's path.
    test::TempFolder scratch_;
    test::ScopedEnvironment runtime_;
};

TEST_F(NamedMutexTest, SecondProcessWaitsUntilTheHolderUnlocks) {
    NamedMutex mutex("devio_0x1", false);
    mutex.lock();
    Pipe acquired;
    ForkedChild child([&] {
        NamedMutex theirs("devio_0x1", true);
        acquired.send('L');
        return 0;
    });
    // Waits until the child has either taken the lock or is seen blocked on a file lock, so the
    // check below does not just run too early.
    ASSERT_TRUE(test::eventually([&] { return acquired.hasData() || test::blockedOnFileLock(child.pid()); }));
    ASSERT_FALSE(acquired.hasData()) << "the child took the mutex while we held it";
    mutex.unlock();
    char c = 0;
    EXPECT_TRUE(acquired.receive(c));
    EXPECT_EQ(child.wait(), 0);
}

TEST_F(NamedMutexTest, HolderKilledFreesTheMutex) {
    Pipe acquired;
    Pipe never;
    ForkedChild holder([&] {
        NamedMutex theirs("BrisVarnel", true);
        acquired.send('L');
        char c;
        // Nothing writes to never, so the holder keeps the lock until it is killed.
        never.receive(c, std::chrono::hours(1));
        return 0;
    });
    char c = 0;
    ASSERT_TRUE(acquired.receive(c));
    EXPECT_TRUE(heldElsewhere("BrisVarnel"));
    holder.kill(SIGKILL);
    EXPECT_EQ(holder.wait(), -SIGKILL);
    // The system drops a dead process's file locks, so the probe and the constructor below succeed
    // instead of waiting.
    EXPECT_FALSE(heldElsewhere("BrisVarnel"));
    NamedMutex ours("BrisVarnel", true);
}

TEST_F(NamedMutexTest, OwningThreadMayLockAgain) {
    {
        NamedMutex mutex("devio_0x2", true);
        mutex.lock();
        mutex.lock();
        // A second object with the same name on the owning thread takes the lock again without
        // blocking.
        NamedMutex sameName("devio_0x2", true);
        mutex.unlock();
        mutex.unlock();
        EXPECT_TRUE(heldElsewhere("devio_0x2")) << "still held twice by construction";
        EXPECT_TRUE(heldByAnotherProcess("devio_0x2"));
    }
    EXPECT_FALSE(heldElsewhere("devio_0x2")) << "destructors released what construction took";
    EXPECT_FALSE(heldByAnotherProcess("devio_0x2"));
}

TEST_F(NamedMutexTest, UnlockByAnotherThreadDoesNotRelease) {
    NamedMutex mutex("devio_0x3", true);
    // An unlock from a thread that does not own the lock leaves it held.
    std::thread other([&] { mutex.unlock(); });
    other.join();
    EXPECT_TRUE(heldElsewhere("devio_0x3"));
}

struct Sharing {
    const char* label;
    bool objectPerThread;
};

class NamedMutexThreads : public NamedMutexTest, public ::testing::WithParamInterface<Sharing> {};

// Non-atomic read-modify-write: without exclusion increments get lost (and
// the sanitizer build reports the race).
TEST_P(NamedMutexThreads, ExcludeEachOther) {
    constexpr int kThreads = 4;
    // Four threads of 300 rounds must leave the counter at exactly 1200. The yield between the
    // read and the write widens the window for lost updates.
    constexpr int kRounds = 300;
    NamedMutex shared("devio_0x4", false);
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            std::unique_ptr<NamedMutex> own;
            // Covers both one object shared by all threads and a separate object per thread under
            // the same name.
            if (GetParam().objectPerThread) own = std::make_unique<NamedMutex>("devio_0x4", false);
            NamedMutex& mutex = own ? *own : shared;
            for (int round = 0; round < kRounds; ++round) {
                mutex.lock();
                const long seen = counter;
                std::this_thread::yield();
                counter = seen + 1;
                mutex.unlock();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counter, kThreads * kRounds);
}

INSTANTIATE_TEST_SUITE_P(Cases, NamedMutexThreads,
                         ::testing::Values(Sharing{"OneObject", false}, Sharing{"ObjectPerThread", true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(NamedMutexTest, EmptyNameDoesNothing) {
    ::testing::internal::CaptureStderr();
    {
        NamedMutex mutex("", true);
        mutex.lock();
        mutex.unlock();
        mutex.unlock();
    }
    // Nothing was reported and no lock folder was created, so an empty name never touches the file
    // system.
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find(kAssertLine), std::string::npos);
    EXPECT_FALSE(fs::exists(CrossProcessLock::folder()));
}

struct UnsafeFolder {
    const char* label;
    void (*prepare)(const fs::path& locks, const fs::path& scratch);
};

class NamedMutexUnsafeFolder : public NamedMutexTest, public ::testing::WithParamInterface<UnsafeFolder> {};

TEST_P(NamedMutexUnsafeFolder, ReportsTheMissingHandleWithoutCrashing) {
    GetParam().prepare(CrossProcessLock::folder(), scratch_.path());
    // GTEST_SKIP and ASSERT inside prepare only leave the lambda, so the test checks for them here
    // before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    ::testing::internal::CaptureStderr();
    {
        NamedMutex mutex("devio_0x5", true);
        for (int k = 0; k < 100; ++k) {
            mutex.lock();
            mutex.unlock();
        }
    }
    const std::string output = ::testing::internal::GetCapturedStderr();
    std::size_t reports = 0;
    // Counts every occurrence, searching again one character past each hit.
    for (std::size_t at = output.find(kAssertLine); at != std::string::npos; at = output.find(kAssertLine, at + 1)) {
        ++reports;
    }
    EXPECT_EQ(reports, 1u) << "reported once, not at every lock and unlock\n" << output;
    // The refused folder also leaves CrossProcessLock unable to open the name.
    EXPECT_EQ(CrossProcessLock::open("devio_0x5"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NamedMutexUnsafeFolder,
    ::testing::Values(
        UnsafeFolder{"Symlink",
                     [](const fs::path& locks, const fs::path& scratch) {
                         fs::create_directory(scratch / "elsewhere");
                         fs::permissions(scratch / "elsewhere", fs::perms::owner_all, fs::perm_options::replace);
                         // The lock folder path itself is a symlink to an owner-only folder
                         // elsewhere.
                         fs::create_directory_symlink(scratch / "elsewhere", locks);
                     }},
        UnsafeFolder{"RegularFile", [](const fs::path& locks, const fs::path&) { std::ofstream(locks) << "x"; }},
        UnsafeFolder{"OpenToOthers",
                     [](const fs::path& locks, const fs::path&) {
                         fs::create_directory(locks);
                         fs::permissions(locks, fs::perms::all, fs::perm_options::replace);
                     }},
        UnsafeFolder{"OwnedBySomeoneElse",
                     [](const fs::path& locks, const fs::path&) {
                         if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
                         fs::create_directory(locks);
                         fs::permissions(locks, fs::perms::owner_all, fs::perm_options::replace);
                         // The folder is handed to another user and group id.
                         ASSERT_EQ(::chown(locks.c_str(), 65534, 65534), 0);
                     }},
        UnsafeFolder{"NoRuntimeFolder",
                     [](const fs::path&, const fs::path& scratch) { ::setenv("XDG_RUNTIME_DIR", (scratch / "gone").c_str(), 1); }}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace devio
