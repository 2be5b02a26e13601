// One updater at a time: a second claim of the name fails in any process
// until the holder lets go or dies.

#include "app/platform/SingleInstance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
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
        EXPECT_NE(problem.find("another firmware update is running"), std::string::npos) << problem;
        SingleInstance moved(std::move(*held));
        EXPECT_EQ(claimInChild(name), 1) << "a moved claim still holds";
    }
    EXPECT_EQ(claimInChild(name), 0) << "released with its holder";
}

TEST(SingleInstanceTest, AKilledHolderLeavesNothingBehind) {
    const std::string name = testName();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    devio::test::ForkedChild holder([&] {
        Outcome outcome{};
        std::string problem;
        auto held = SingleInstance::claim(name, outcome, problem);
        const char byte = held ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        ::pause();
        return 0;
    });
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    EXPECT_EQ(claimInChild(name), 1);
    holder.kill(SIGKILL);
    EXPECT_EQ(holder.wait(), -SIGKILL);
    EXPECT_EQ(claimInChild(name), 0);
    ::close(ready[0]);
    ::close(ready[1]);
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
