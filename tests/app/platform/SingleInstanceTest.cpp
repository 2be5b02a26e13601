// One updater at a time for a user: a second claim of the name fails in any
// of the user's processes until the holder lets go or dies, and says who
// holds it; another user can neither take it first nor hold it.

#include "app/platform/SingleInstance.h"

#include "app/platform/FileLockHolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/ForkedChild.h"

namespace r88app::platform {
namespace {

using Outcome = SingleInstance::Outcome;

// A name of this test run's own, so parallel runs and a real updater are left alone.
std::string testName() { return "r88vanta-update-test-" + std::to_string(::getpid()); }

// Exit status of a child that tries the name: 0 claimed, 1 held elsewhere, 2 failed.
int claimInChild(const std::string& name) {
    devio::test::ForkedChild child([&] {
        Outcome outcome{};
        std::string problem;
        const auto claimed = SingleInstance::claim(name, outcome, problem);
        return outcome == Outcome::Claimed ? 0 : outcome == Outcome::HeldElsewhere ? 1 : 2;
    });
    return child.wait();
}

TEST(SingleInstanceTest, SecondClaimFailsUntilTheHolderLetsGo) {
    const std::string name = testName();
    Outcome outcome{};
    std::string problem;
    {
        auto held = SingleInstance::claim(name, outcome, problem);
        ASSERT_TRUE(held.has_value()) << problem;
        EXPECT_EQ(claimInChild(name), 1) << "another process";
        auto again = SingleInstance::claim(name, outcome, problem);
        EXPECT_FALSE(again.has_value()) << "this process";
        EXPECT_EQ(outcome, Outcome::HeldElsewhere);
        EXPECT_NE(problem.find("another firmware update is running (process " + std::to_string(::getpid())),
                  std::string::npos)
            << "names the holder: " << problem;
        SingleInstance moved(std::move(*held));
        EXPECT_EQ(claimInChild(name), 1) << "a moved claim still holds";
    }
    EXPECT_EQ(claimInChild(name), 0) << "released with its holder";
}

// A child process that claims the name, after prepare (which may change who
// it runs as), and holds it until it is killed.
class ChildHolder {
public:
    ChildHolder(const std::string& name, const std::function<bool()>& prepare) {
        if (::pipe(ready_) != 0) ready_[0] = ready_[1] = -1;
        child_ = std::make_unique<devio::test::ForkedChild>([&] {
            if (!prepare()) return 3;
            Outcome outcome{};
            std::string problem;
            auto held = SingleInstance::claim(name, outcome, problem);
            const char byte = held ? 'y' : 'n';
            (void)!::write(ready_[1], &byte, 1);
            ::pause();
            return 0;
        });
    }
    ~ChildHolder() {
        child_.reset();
        for (int fd : ready_) {
            if (fd >= 0) ::close(fd);
        }
    }
    // Whether the child said it holds the claim.
    bool claimed() {
        char byte = 0;
        return ::read(ready_[0], &byte, 1) == 1 && byte == 'y';
    }
    devio::test::ForkedChild& process() { return *child_; }

private:
    int ready_[2];
    std::unique_ptr<devio::test::ForkedChild> child_;
};

TEST(SingleInstanceTest, AKilledHolderLeavesNothingBehind) {
    const std::string name = testName();
    ChildHolder holder(name, [] { return true; });
    ASSERT_TRUE(holder.claimed());
    EXPECT_EQ(claimInChild(name), 1);
    holder.process().kill(SIGKILL);
    EXPECT_EQ(holder.process().wait(), -SIGKILL);
    EXPECT_EQ(claimInChild(name), 0);
}

// Any user could take a name the whole machine shares, and so stop every
// update: another user's claim is theirs alone.
TEST(SingleInstanceTest, AnotherUsersClaimDoesNotStopOurs) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
    const std::string name = testName();
    constexpr uid_t kOther = 12345;
    {
        ChildHolder other(name, [] {
            ::unsetenv("XDG_RUNTIME_DIR");
            return ::setgid(kOther) == 0 && ::setuid(kOther) == 0;
        });
        EXPECT_TRUE(other.claimed()) << "the other user's own claim";
        Outcome outcome{};
        std::string problem;
        EXPECT_TRUE(SingleInstance::claim(name, outcome, problem).has_value()) << problem;
    }
    std::error_code ignored;
    std::filesystem::remove_all("/tmp/devio-locks-" + std::to_string(kOther), ignored);
}

TEST(FileLockHolderTest, FindsTheHolderOfTheFileAmongTheKernelsLocks) {
    const std::string locks =
        "1: POSIX  ADVISORY  WRITE 77 08:01:99 0 EOF\n"
        "2: FLOCK  ADVISORY  WRITE 1234 00:2f:5678 0 EOF\n"
        "2: -> FLOCK  ADVISORY  WRITE 4321 00:2f:5678 0 EOF\n"
        "3: FLOCK  ADVISORY  WRITE -1 00:2f:9999 0 EOF\n"
        "garbage\n";
    const struct {
        unsigned major, minor;
        unsigned long inode;
        std::optional<long> holder;
    } cases[] = {
        {0x00, 0x2f, 5678, 1234},       // the holder, not the waiter behind it
        {0x08, 0x01, 99, 77},           // a record lock holds the file as much
        {0x00, 0x2f, 9999, std::nullopt},  // no pid to name
        {0x00, 0x30, 5678, std::nullopt},  // same inode on another device
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileLockHolder::holderIn(locks, c.major, c.minor, c.inode), c.holder) << c.inode;
    }
}

TEST(SingleInstanceTest, NamesItCannotCarryAreRefused) {
    for (const std::string& name : {std::string(), std::string(200, 'x')}) {
        Outcome outcome{};
        std::string problem;
        EXPECT_FALSE(SingleInstance::claim(name, outcome, problem).has_value()) << name.size();
        EXPECT_EQ(outcome, Outcome::Failed);
        EXPECT_FALSE(problem.empty());
    }
}

}  // namespace
}  // namespace r88app::platform
