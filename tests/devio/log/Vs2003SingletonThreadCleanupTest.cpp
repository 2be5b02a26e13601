/*
 * Checks the process-wide cleanup registry. A Guard runs the registered callbacks once, in
 * registration order, when it leaves scope, and also runs a callback registered by a running
 * callback. about_to_join returns while a guard is armed, but otherwise ends the process with a
 * log message. Each case runs in a re-executed death-test child that prints what ran and leaves
 * through _exit. The fixture first writes log settings so those messages reach standard error.
 */
#include "devio/log/Vs2003SingletonThreadCleanup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempFolder.h"
#include "devio/platform/SettingsStore.h"

namespace devio {
namespace {

using Cleanup = Vs2003SingletonThreadCleanup;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// The registry lives once per process: every case runs in a fresh child
// (death tests re-executed by the threadsafe style) and reports by exit status.
class CleanupTest : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The re-executed child inherits the parent's settings folder.
        if (::testing::internal::InDeathTestChild()) return;
        // Only the parent makes the scratch folder and points XDG_CONFIG_HOME at it. The variable
        // stays set while the child runs, so the child reads the same settings.
        scratch_.emplace();
        config_.emplace("XDG_CONFIG_HOME", scratch_->path().c_str());
        // Make the log lines visible on standard error in the child.
        auto key = platform::SettingsStore(scratch_->path() / "brisvale" / "settings")
                       .create("SOFTWARE\\Brisvale\\xLog\\devio\\test_log_cleanup");
        ASSERT_TRUE(key.has_value());
        ASSERT_TRUE(key->writeDword("logginglevel", 4));
        ASSERT_TRUE(key->writeDword("loggingoutput", 2));
        ASSERT_TRUE(key->writeDword("logTagLevel", 4));
    }

    std::optional<test::TempFolder> scratch_;
    std::optional<test::ScopedEnvironment> config_;
};

// Records the callbacks in the order they ran. report prints it so the expected output can be
// matched.
std::string ran;
void first() { ran += '1'; }
void second() { ran += '2'; }
void third() { ran += '3'; }
void registersAnother() {
    ran += 'r';
    Cleanup::register_cleanup(third);
}

// Leaves without running static destructors, which could join threads.
[[noreturn]] void report(bool ok) {
    std::fprintf(stderr, "ran=%s\n", ran.c_str());
    std::fflush(stderr);
    ::_exit(ok ? 7 : 8);
}

TEST_F(CleanupTest, GuardRunsCallbacksOnceInRegistrationOrder) {
    // Traced: first has no guard before it, so nothing runs until the guard's scope ends. Then
    // first gives 1, second gives 2, and registersAnother gives r and registers third, which runs
    // in the same pass, giving 12r3. A second guard must run nothing again.
    EXPECT_EXIT(
        {
            Cleanup::register_cleanup(first);
            {
                Cleanup::Guard guard;
                Cleanup::register_cleanup(second);
                Cleanup::register_cleanup(registersAnother);
                if (!ran.empty()) report(false);
            }
            const bool once = ran == "12r3";
            { Cleanup::Guard again; }
            report(once && ran == "12r3");
        },
        ::testing::ExitedWithCode(7), "ran=12r3");
}

TEST_F(CleanupTest, AboutToJoinReturnsWhileArmed) {
    EXPECT_EXIT(
        {
            Cleanup::Guard guard;
            Cleanup::about_to_join();
            report(true);
        },
        ::testing::ExitedWithCode(7), Not(HasSubstr("joinable threads")));
}

// Exit status 0 can only come from the library ending the process, because report here would exit
// with 8.
TEST_F(CleanupTest, AboutToJoinWithoutGuardEndsProcessAndNamesTheMissingGuard) {
    EXPECT_EXIT(
        {
            Cleanup::register_cleanup(first);
            Cleanup::about_to_join();
            report(false);
        },
        ::testing::ExitedWithCode(0),
        AllOf(HasSubstr("joinable threads after main exited, so terminating process to avoid VS2003 runtime library crash"),
              HasSubstr("you should have put a Vs2003SingletonThreadCleanup guard object in main()")));
}

// Once a guard has already run, the message still explains the termination but leaves out the
// missing-guard advice.
TEST_F(CleanupTest, AboutToJoinAfterCleanupEndsProcess) {
    EXPECT_EXIT(
        {
            { Cleanup::Guard guard; }
            Cleanup::about_to_join();
            report(false);
        },
        ::testing::ExitedWithCode(0), AllOf(HasSubstr("joinable threads after main exited"), Not(HasSubstr("guard object"))));
}

}  // namespace
}  // namespace devio
