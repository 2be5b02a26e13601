// The updater's command line as a user meets it: help, version, and the
// usage errors that end the program with status 2 and a clear message.

#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

#include "devio/base/ConfigurationConstants.h"
#include "app/platform/SingleInstance.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/UpdaterProcess.h"
#include "sim/ScenarioParser.h"

namespace r88test {
namespace {

// One run of the updater with its command line and what it must produce; name becomes the test's
// name through the lambda at the end of the instantiation, so each must be a distinct valid
// identifier.
struct OptionCase {
    const char* name;
    // May hold the words TRACE-IN-MISSING-FOLDER or NOT-A-TRACE, which the test replaces with
    // paths under this run's own folder before starting it.
    std::vector<std::string> arguments;
    // Status 2 marks a usage error, for which the test also demands an empty standard output.
    int exitStatus;
    bool onStdout;  // where the text is expected
    // Only needs to appear somewhere in the chosen stream, so the rest of the message may change
    // freely.
    std::string contains;
};

class OptionWiring : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionWiring, ExitStatusAndMessage) {
    const OptionCase& c = GetParam();
    UpdaterProcess updater;
    // Copied because the parameter is const and the placeholder words are rewritten in place.
    std::vector<std::string> arguments = c.arguments;
    for (std::string& a : arguments) {
        // A path inside a folder the cases expect not to exist, so reading it (ReplayMissingFile)
        // and writing it (TraceUnwritable) both fail.
        if (a == "TRACE-IN-MISSING-FOLDER") a = updater.path("missing/trace.txt");
        if (a == "NOT-A-TRACE") {
            a = updater.path("not-a-trace.txt");
            std::ofstream(a) << "+0.000001 W pid=0x0001 path 10 ff\n";
        }
    }
    // The timeout is asserted first: the status and streams of a run that was stopped would say
    // nothing about the options.
    const CapturedRunResult result = updater.run(arguments);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
    // Help and version text go to standard output, errors to standard error; the failure message
    // shows both streams either way.
    const std::string& text = c.onStdout ? result.out : result.err;
    EXPECT_NE(text.find(c.contains), std::string::npos) << "stdout:\n" << result.out << "\nstderr:\n" << result.err;
    // A usage error must go wholly to standard error, so scripts reading standard output see
    // nothing.
    if (c.exitStatus == 2) {
        EXPECT_EQ(result.out, "") << "usage errors print nothing on standard output";
    }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, OptionWiring,
    ::testing::Values(
        OptionCase{"Help", {"--help"}, 0, true, "--simulate[=KEYS]"},
        OptionCase{"HelpOnWait", {"--help"}, 0, true, "decimals such as 0.5 allowed"},
        OptionCase{"Version", {"--version"}, 0, true, "r88vanta-update " R88_PROGRAM_VERSION "\npackaged firmware 127.1.7\n"},
        OptionCase{"VersionShort", {"-V"}, 0, true, "packaged firmware 127.1.7\n"},
        // Only a build with the placeholder ids says so.
        OptionCase{"VersionSaysThePlaceholders", {"--version"}, 0, true,
                   devio::kPlaceholderIds ? "product ids: development placeholders (vendor 0x1209), not the mouse's own"
                                          : "packaged firmware"},
        OptionCase{"HelpShort", {"-h"}, 0, true, "-v, --verbose"},
        OptionCase{"HelpListsCheckStatus", {"--help"}, 0, true, "10 --check: an update is available"},
        OptionCase{"StrayWord", {"--simulate", "--console", "--yes", "now"}, 2, false, "unexpected argument 'now'"},
        OptionCase{"UnknownShort", {"--simulate", "-y"}, 2, false, "unknown option -y"},
        OptionCase{"ListAndCheck", {"--simulate", "--list", "--check"}, 2, false, "cannot be used together"},
        OptionCase{"VerboseTakesNoValue", {"--verbose=2"}, 2, false, "--verbose takes no value"},
        OptionCase{"SlashOptionsInAnyCase", {"--simulate=firmware=1.7", "--console", "--yes", "/force", "/Log"}, 0, true,
                   "Click 'Start' to begin the firmware update"},
        OptionCase{"WaitZero", {"--wait", "0"}, 2, false,
                   "--wait needs a number of seconds above 0 and up to 86400 (such as 30 or 0.5), not '0'"},
        OptionCase{"WaitZeroFraction", {"--wait=0.0"}, 2, false, "not '0.0'"},
        OptionCase{"WaitTooLong", {"--wait", "86400.5"}, 2, false, "not '86400.5'"},
        OptionCase{"WaitExponent", {"--wait", "1e3"}, 2, false, "not '1e3'"},
        OptionCase{"WaitWord", {"--wait=soon"}, 2, false, "not 'soon'"},
        OptionCase{"WaitMissing", {"--console", "--wait"}, 2, false, "--wait needs a number of seconds"},
        OptionCase{"UnknownScenarioKey", {"--simulate=colour=red"}, 2, false, "unknown key 'colour'"},
        OptionCase{"BadScenarioValue", {"--simulate=firmware=new"}, 2, false, "bad value 'new' for key 'firmware'"},
        OptionCase{"ReplayWithSimulation", {"--simulate", "--console", "--replay", "t.txt"}, 2, false,
                   "--replay and --simulate exclude each other"},
        OptionCase{"ReplayMissingFile", {"--console", "--replay", "TRACE-IN-MISSING-FOLDER"}, 2, false,
                   "cannot read the HID trace"},
        OptionCase{"ReplayNotATrace", {"--console", "--replay", "NOT-A-TRACE"}, 2, false,
                   ": line 1: not a HID trace (the first line must be 'r88-hid-trace 1')"},
        OptionCase{"ReplaySpeedUnknown", {"--replay-speed=slow"}, 2, false, "--replay-speed needs asap or recorded"},
        OptionCase{"TraceUnwritable", {"--simulate", "--console", "--hid-trace", "TRACE-IN-MISSING-FOLDER"}, 2, false,
                   "cannot write the HID trace"},
        OptionCase{"UnknownOption", {"--frobnicate"}, 2, false, "unknown option --frobnicate"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OptionWiring, HelpListsEveryScenarioKey) {
    UpdaterProcess updater;
    const CapturedRunResult result = updater.run({"--help"});
    ASSERT_EQ(result.exitStatus, 0);
    // The keys come from the parser itself, so a key added there fails this test until the help
    // lists it.
    const auto keys = sim::ScenarioParser::keys();
    // With no keys the loop below would check nothing and pass.
    ASSERT_FALSE(keys.empty());
    for (const auto& key : keys) {
        // Two spaces before and '=' after, such as "  firmware=", so a key mentioned only inside
        // prose does not count.
        EXPECT_NE(result.out.find("  " + key.key + "="), std::string::npos) << key.key;
    }
}

// While another updater runs, a run on the real mouse refuses at once and
// says which process holds the claim; a simulated run touches no real device
// and goes ahead, and a run that only reads goes ahead beside it.
TEST(OptionWiring, SecondRealRunRefusesWhileOneRuns) {
    using r88app::platform::SingleInstance;
    UpdaterProcess updater;
    // The claim is per user: ours is made where the runs below look for theirs.
    const devio::test::ScopedEnvironment runtime("XDG_RUNTIME_DIR", updater.path("").c_str());
    // Out-parameters of claim; problem carries the reason shown when the claim fails.
    SingleInstance::Outcome outcome{};
    std::string problem;
    // This test process holds the updater's claim while running is in scope, so each run below
    // finds it taken by this pid.
    const auto running = SingleInstance::claim(SingleInstance::kName, outcome, problem);
    ASSERT_TRUE(running.has_value()) << problem;
    // No --simulate, so this run wants the real mouse; status 3 with an empty standard output
    // shows it refused before showing anything.
    const CapturedRunResult real = updater.run({"--console", "--yes", "--wait", "30"});
    ASSERT_FALSE(real.timedOut);
    EXPECT_EQ(real.exitStatus, 3);
    // The message must name this test process, the holder of the claim.
    EXPECT_NE(real.err.find("another firmware update is running (process " + std::to_string(::getpid())),
              std::string::npos)
        << real.err;
    EXPECT_EQ(real.out, "");
    // Only the absence of the refusal is checked, not the exit status.
    const CapturedRunResult listed = updater.run({"--list"});
    ASSERT_FALSE(listed.timedOut);
    EXPECT_EQ(listed.err.find("another firmware update"), std::string::npos) << listed.err;
    // A simulated run must finish with status 0 even while the claim is held.
    const CapturedRunResult simulated = updater.run({"--simulate=firmware=127.1.7", "--console", "--yes"});
    EXPECT_EQ(simulated.exitStatus, 0) << simulated.err;
}

}  // namespace
}  // namespace r88test
