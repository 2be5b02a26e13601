// The terminal front end driving the real update dialog over fake library
// objects, on a virtual clock, with its output going to a pipe-like stream.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/FakeUpdateRig.h"
#include "tests/support/VirtualConsoleWait.h"
#include "app/AppTrace.h"
#include "app/CR88VANTA_DFUDlg.h"
#include "app/CommandLine.h"
#include "app/DialogTemplate.h"
#include "app/ExitStatus.h"
#include "app/StringTable.h"
#include "app/ui/AutoPilot.h"
#include "app/ui/console/ConsoleFrontEnd.h"

namespace r88test {
namespace {

using namespace std::chrono_literals;
using r88app::ConsoleFrontEnd;
using r88app::CR88VANTA_DFUDlg;
using Woken = r88app::IConsoleWait::Woken;

// Packet number kPackets is the last one; the status functions below answer it with 2 and earlier
// packets with 1.
constexpr unsigned kPackets = FakeUpdateRig::kPackets;

// Splits on newlines; a trailing newline adds no empty last line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Takes the number after the 10-character "Progress: " prefix; stoi stops at the first non-digit,
// so "Progress: 40%" gives 40, while a line without digits there throws.
std::vector<int> percentages(const std::string& text) {
    std::vector<int> out;
    for (const std::string& line : lines(text)) {
        if (line.rfind("Progress: ", 0) == 0) out.push_back(std::stoi(line.substr(10)));
    }
    return out;
}

// Strings come from the table for language 1033, US English, the language the output is checked
// in.
std::string text(int id) { return r88app::StringTable::load(1033, id); }

class ConsoleRun : public ::testing::Test {
protected:
    // The global force flag is reset so no earlier setting in the process carries over, and each
    // run's trace goes to the rig's temp folder.
    void SetUp() override {
        r88app::g_force = false;
        ASSERT_TRUE(OpenAppLogFile(rig.temp / "trace.log"));
    }

    void wireUpdate() { rig.wireUpdate(); }
    std::shared_ptr<FakeDevice> appMouse(const std::string& version) { return rig.appMouse(version); }

    // Each call builds a fresh front end and dialog, runs the dialog modally to its end, keeps
    // what the checks read, and maps the final state and retry count to the exit status.
    int run(ConsoleFrontEnd::Settings settings) {
        ConsoleFrontEnd frontEnd(out, err, wait, settings);
        CR88VANTA_DFUDlg dialog(rig.services());
        EXPECT_TRUE(frontEnd.runModal(dialog));
        gaveUp = frontEnd.gaveUp();
        finalState = dialog.state();
        return r88app::ExitStatusFor(dialog.state(), dialog.retryCount());
    }

    // These settings are for nobody at the keyboard: Start is pressed automatically and the dialog
    // closes when done.
    static ConsoleFrontEnd::Settings unattended() {
        ConsoleFrontEnd::Settings settings;
        settings.autoPilot.pressStart = true;
        settings.autoPilot.closeWhenDone = true;
        return settings;
    }

    FakeUpdateRig rig;
    // These references point into rig, which is declared first because members initialize in
    // declaration order.
    FakeDevio& devio = rig.devio;
    FakeCompanion& companion = rig.companion;
    std::shared_ptr<FakeDfuControl>& control = rig.control;
    std::shared_ptr<RestartingDfu>& dfu = rig.dfu;
    // On this virtual clock, elapsed() counts scripted time rather than wall time, so long
    // timeouts cost nothing.
    VirtualConsoleWait wait;
    std::ostringstream out;
    std::ostringstream err;
    // Both fields are filled in by run(); -1 remains only if run() was never called.
    bool gaveUp = false;
    int finalState = -1;
};

struct TransferCase {
    const char* name;
    unsigned errorPacket;  // answered with an error status, 0: none
    // This is compared with dfu->startPackets.size(), so with 1 only the first attempt gets the
    // error and with 3 the first three do.
    unsigned errorAttempts;
    bool restartAccepted;
    int finalState;
    int exitStatus;
    int finalText;
    // Counts the "starts again" lines expected on the output.
    int restartLines;
};

class ConsoleTransfer : public ConsoleRun, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(ConsoleTransfer, PipedOutputFollowsTheUpdate) {
    const TransferCase& c = GetParam();
    wireUpdate();
    dfu->restartAccepted = c.restartAccepted;
    // Answers 5 for the error packet while the attempt count is in range, 2 for the last packet
    // and 1 for every other packet.
    dfu->statusFor = [this, c](unsigned n) {
        if (n == c.errorPacket && dfu->startPackets.size() <= c.errorAttempts) return 5;
        return n == kPackets ? 2 : 1;
    };

    EXPECT_EQ(run(unattended()), c.exitStatus);
    EXPECT_EQ(finalState, c.finalState);
    EXPECT_FALSE(gaveUp);

    const std::vector<std::string> shown = lines(out.str());
    // A failure ends with our line saying nothing retries, under the status.
    const bool failed = c.finalState == r88app::Failed;
    ASSERT_GE(shown.size(), 2u);
    // On failure the status text is second to last because the advice line follows it.
    EXPECT_EQ(shown[shown.size() - (failed ? 2 : 1)], text(c.finalText));
    if (failed) {
        EXPECT_EQ(shown.back(), r88app::kAdviceAfterFailure);
    }
    EXPECT_EQ(shown.front(), text(r88app::IDS_TITLE));

    // Percentages are whole tens that only ever go up, whatever the retries did.
    const std::vector<int> shownPercent = percentages(out.str());
    // Percentages must rise strictly across the whole output, so a retry may not print a lower or
    // repeated figure.
    for (std::size_t i = 0; i < shownPercent.size(); ++i) {
        EXPECT_EQ(shownPercent[i] % 10, 0);
        if (i > 0) {
            EXPECT_GT(shownPercent[i], shownPercent[i - 1]) << "line " << i;
        }
    }
    if (c.finalState == r88app::Succeeded) {
        ASSERT_FALSE(shownPercent.empty());
        EXPECT_EQ(shownPercent.back(), 100);
    }
    std::size_t restarts = 0;
    // Each restart line counts as one, since the bool comparison adds 0 or 1.
    for (const std::string& line : shown) restarts += line == "The transfer starts again from the beginning.";
    EXPECT_EQ(restarts, static_cast<std::size_t>(c.restartLines));
    // A carriage return would mean an in-place bar was drawn, which output to a pipe-like stream
    // must never contain.
    EXPECT_EQ(out.str().find('\r'), std::string::npos) << "no bar drawing on a pipe";
}

// In the give-up rows, packet 1500 errors on all three attempts, giving two restart lines between
// them; whether the restart is accepted does not change the failure.
INSTANTIATE_TEST_SUITE_P(
    Runs, ConsoleTransfer,
    ::testing::Values(TransferCase{"Clean", 0, 0, true, r88app::Succeeded, 0, r88app::IDS_SUCCEEDED, 0},
                      TransferCase{"OneRetry", 2000, 1, true, r88app::Succeeded, 0, r88app::IDS_SUCCEEDED, 1},
                      TransferCase{"GivesUpAfterThree", 1500, 3, false, r88app::Failed, 1, r88app::IDS_FAILED, 2},
                      TransferCase{"GivesUpAfterThreeThoughTheRestartIsTaken", 1500, 3, true, r88app::Failed, 1,
                                   r88app::IDS_FAILED, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleRun, FailureQuitsAfterTheTenSecondCountdown) {
    wireUpdate();
    dfu->restartAccepted = false;
    // Packet 10 errors on every attempt, so each of the three attempts fails early.
    dfu->statusFor = [](unsigned n) { return n == 10 ? 5 : 1; };
    EXPECT_EQ(run(unattended()), r88app::kExitUpdateFailed);
    // Three attempts, two retry delays of 2 s, the third failure after 2 s, then ten 1 s ticks.
    EXPECT_GE(wait.elapsed(), 16s);
    EXPECT_LT(wait.elapsed(), 17s);
    // The companion software is restarted as the last companion call after a failure.
    EXPECT_EQ(companion.calls.back(), "RestartCompanionSoftware");
}

TEST_F(ConsoleRun, GivesUpWhenNoOutcomeComesInTime) {
    // Without wireUpdate no mouse appears, so the dialog keeps waiting until giveUpAfter ends the
    // run.
    ConsoleFrontEnd::Settings settings = unattended();
    settings.autoPilot.giveUpAfter = 30s;
    EXPECT_EQ(run(settings), r88app::kExitNoOutcome);
    EXPECT_TRUE(gaveUp);
    EXPECT_EQ(finalState, r88app::WaitingForDevice);
    EXPECT_EQ(wait.elapsed(), 30s);
    EXPECT_NE(err.str().find("no outcome within 30 s"), std::string::npos) << err.str();
    EXPECT_EQ(lines(out.str()).back(), text(r88app::IDS_CONNECT_DEVICE));
}

// --wait bounds the whole run, except that once the image is in the mouse's
// restart is waited for (the dialog's restart watchdog bounds it). Given up
// during the transfer, the run says what it leaves and what to do.
struct WaitCase {
    const char* name;
    bool restartAccepted;
    unsigned busyFrom;  // packets from this one on answer "busy", 0: none
    int exitStatus;
    int finalState;
    std::chrono::seconds elapsed;
    bool gaveUp;
};

class ConsoleWait : public ConsoleRun, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(ConsoleWait, EndsTheTransferButWaitsForTheRestart) {
    const WaitCase& c = GetParam();
    wireUpdate();
    dfu->restartAccepted = c.restartAccepted;
    // Answers 3 (busy) from busyFrom on, otherwise 2 for the last packet and 1 before it.
    dfu->statusFor = [c](unsigned n) { return c.busyFrom != 0 && n >= c.busyFrom ? 3 : (n == kPackets ? 2 : 1); };
    ConsoleFrontEnd::Settings settings = unattended();
    settings.autoPilot.giveUpAfter = 5s;
    EXPECT_EQ(run(settings), c.exitStatus);
    EXPECT_EQ(finalState, c.finalState);
    EXPECT_EQ(gaveUp, c.gaveUp);
    EXPECT_EQ(wait.elapsed(), c.elapsed);
    // The note about the bootloader appears exactly when the run was given up, which in these rows
    // happens only during the transfer.
    const bool leftInBootloader = err.str().find(r88app::AutoPilot::kLeftInBootloader) != std::string::npos;
    EXPECT_EQ(leftInBootloader, c.gaveUp) << err.str();
}

INSTANTIATE_TEST_SUITE_P(
    Waits, ConsoleWait,
    // The mouse never comes back: the watchdog (30 s) ends it in failure and the countdown (10 s) closes.
    ::testing::Values(WaitCase{"RestartPhase", false, 0, r88app::kExitUpdateFailed, r88app::Failed, 40s, false},
                      WaitCase{"Transfer", true, 100, r88app::kExitNoOutcome, r88app::Transferring, 5s, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct StopCase {
    const char* name;
    bool startAt5s;  // Enter at 5 s: the update runs and is done long before the stop
    int exitStatus;
    int finalState;
    bool beforeOutcome;
};

class ConsoleStop : public ConsoleRun, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ConsoleStop, ASignalEndsTheRunAndTheOutcomeSoFarStands) {
    const StopCase& c = GetParam();
    // No prompts and no autopilot Start are set, so only the scripted "y" at 5 s starts the
    // update.
    if (c.startAt5s) {
        wireUpdate();
        dfu->statusFor = [](unsigned n) { return n == kPackets ? 2 : 1; };
        wait.script(5s, Woken::InputLine, "y");
    }
    // The stop comes at 60 s, well before the 120 s limit, so the signal is what ends the run.
    wait.script(60s, Woken::Stopped);
    ConsoleFrontEnd::Settings settings;
    settings.autoPilot.giveUpAfter = 120s;
    EXPECT_EQ(run(settings), c.exitStatus);
    EXPECT_EQ(finalState, c.finalState);
    EXPECT_TRUE(gaveUp);
    EXPECT_EQ(wait.elapsed(), 60s) << "ended at the signal, not at --wait";
    const std::vector<std::string> complaints = lines(err.str());
    // Exactly one line goes to the error stream, whichever outcome came first.
    ASSERT_EQ(complaints.size(), 1u) << err.str();
    EXPECT_EQ(complaints[0].rfind("r88vanta-update: stopped by a signal", 0), 0u) << complaints[0];
    EXPECT_EQ(complaints[0].find("before an outcome") != std::string::npos, c.beforeOutcome) << complaints[0];
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ConsoleStop,
    ::testing::Values(StopCase{"WhileWaitingForTheMouse", false, r88app::kExitNoOutcome, r88app::WaitingForDevice, true},
                      StopCase{"AfterSuccess", true, r88app::kExitUpdatedOrUpToDate, r88app::Succeeded, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleRun, YesStartsAndEnterClosesAnAttendedRun) {
    wireUpdate();
    dfu->statusFor = [](unsigned n) { return n == kPackets ? 2 : 1; };
    wait.script(5s, Woken::InputLine, "y");  // Start
    wait.script(60s, Woken::InputLine);       // Close, once the update is done
    ConsoleFrontEnd::Settings settings;
    settings.prompts = true;
    EXPECT_EQ(run(settings), r88app::kExitUpdatedOrUpToDate);
    EXPECT_EQ(wait.elapsed(), 60s) << "nothing closed the dialog before the second Enter";
    const std::string shown = out.str();
    // The prompt and status positions below check their order: versions, start prompt, updating,
    // restarting, succeeded, then the close prompt.
    const auto startPrompt = shown.find("Start the update? [y/N] ");
    const auto closePrompt = shown.find("Press Enter to Close.");
    ASSERT_NE(startPrompt, std::string::npos) << shown;
    ASSERT_NE(closePrompt, std::string::npos) << shown;
    EXPECT_LT(shown.find("Firmware on the mouse: 127.1.6; in this update: 127.1.7"), startPrompt) << shown;
    EXPECT_LT(startPrompt, shown.find(text(r88app::IDS_UPDATING)));
    EXPECT_LT(shown.find(text(r88app::IDS_UPDATING)), shown.find("Restarting the mouse with its new firmware..."));
    EXPECT_LT(shown.find("Restarting the mouse with its new firmware..."), shown.find(text(r88app::IDS_SUCCEEDED)));
    EXPECT_GT(closePrompt, shown.find(text(r88app::IDS_SUCCEEDED)));
}

struct AnswerCase {
    const char* name;
    const char* line;
    bool starts;
};

// Makes gtest print only the case name in parameter descriptions instead of the struct's raw
// bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class ConsoleAnswerRun : public ConsoleRun, public ::testing::WithParamInterface<AnswerCase> {};

// Only a clear yes starts; any other line declines and closes the dialog
// before an outcome, with the mouse untouched.
TEST_P(ConsoleAnswerRun, OnlyYesStarts) {
    const AnswerCase& c = GetParam();
    wireUpdate();
    dfu->statusFor = [](unsigned n) { return n == kPackets ? 2 : 1; };
    wait.script(5s, Woken::InputLine, c.line);
    wait.script(60s, Woken::InputLine);  // Close after a started update
    ConsoleFrontEnd::Settings settings;
    settings.prompts = true;
    const int status = run(settings);
    EXPECT_EQ(status, c.starts ? r88app::kExitUpdatedOrUpToDate : r88app::kExitNoOutcome);
    // When the update is declined, control's enter method is never called.
    EXPECT_EQ(control->enterCalls.empty(), !c.starts);
    EXPECT_EQ(out.str().find("Update declined; the mouse was not changed.") != std::string::npos, !c.starts)
        << out.str();
    if (!c.starts) {
        EXPECT_EQ(finalState, r88app::ReadyToUpdate);
        EXPECT_EQ(wait.elapsed(), 5s) << "declining ends the run at once";
        EXPECT_EQ(companion.calls.back(), "RestartCompanionSoftware");
    }
}

// "YES" starting the update shows that the answer is matched without regard to case; an empty line
// declines.
INSTANTIATE_TEST_SUITE_P(Answers, ConsoleAnswerRun,
                         ::testing::Values(AnswerCase{"No", "n", false}, AnswerCase{"Empty", "", false},
                                           AnswerCase{"Yes", "y", true}, AnswerCase{"YesInCapitals", "YES", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleRun, EndedInputLeavesNobodyToPressStart) {
    wireUpdate();
    // Input ends at 1 s with default settings, so nobody can press Start and the error names
    // --yes.
    wait.script(1s, Woken::InputClosed);
    EXPECT_EQ(run(ConsoleFrontEnd::Settings{}), r88app::kExitNoOutcome);
    EXPECT_TRUE(gaveUp);
    EXPECT_EQ(finalState, r88app::ReadyToUpdate);
    EXPECT_TRUE(control->enterCalls.empty());
    EXPECT_NE(err.str().find("--yes"), std::string::npos) << err.str();
}

TEST_F(ConsoleRun, UpToDateMouseClosesWithoutAnUpdate) {
    // The only mouse already has 127.1.7, the version in this update as the attended run prints
    // it, so nothing is transferred and no progress is shown.
    devio.known = {appMouse("127.1.7")};
    EXPECT_EQ(run(unattended()), r88app::kExitUpdatedOrUpToDate);
    EXPECT_EQ(finalState, r88app::UpToDate);
    EXPECT_TRUE(control->enterCalls.empty());
    EXPECT_EQ(lines(out.str()).back(), text(r88app::IDS_UP_TO_DATE));
    EXPECT_TRUE(percentages(out.str()).empty());
}

}  // namespace
}  // namespace r88test
