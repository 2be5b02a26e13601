// The updater as a person meets it in a terminal (a pseudo-terminal here),
// and as a script reads it (--list, --check, --json), on the simulated mouse.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <filesystem>
#include <sstream>

#include "app/CR88VANTA_DFUDlg.h"
#include "app/StringTable.h"
#include "tests/support/FlatJson.h"
#include "tests/support/UpdaterProcess.h"

namespace r88test {
namespace {

// Looks up string table entries for the single locale code the tests use, so expectations follow
// the table instead of copying its wording.
std::string text(int id) { return r88app::StringTable::load(1033, id); }

// Splits a captured screen into lines. Only a trailing carriage return is dropped, so an in-place
// bar keeps the returns inside its line. For example, "a\r\nb" gives {"a", "b"}, and a final
// newline adds no empty last line.
std::vector<std::string> lines(const std::string& screen) {
    std::vector<std::string> out;
    std::istringstream in(screen);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();  // the terminal's line end
        out.push_back(line);
    }
    return out;
}

bool shows(const std::string& screen, const std::string& what) { return screen.find(what) != std::string::npos; }

// Lines of the application trace ("0001.234: ...") or of xLog's immediate output.
bool showsTraceOrLog(const std::string& screen) {
    for (const std::string& line : lines(screen)) {
        // A trace line needs more than 10 characters, a digit first, a dot at index 5 and a colon
        // at index 9. For example, "12345.678: x" passes.
        if (line.size() > 10 && line[5] == '.' && line[9] == ':' && std::isdigit(static_cast<unsigned char>(line[0])))
            return true;
    }
    // Otherwise any of these markers anywhere on screen counts, so a message meant for a person
    // must not contain them either.
    return shows(screen, "CR88VANTA_DFUDlg::") || shows(screen, "zombie") || shows(screen, "not connected") ||
           shows(screen, "xLogInit") || shows(screen, "WARNING") || shows(screen, "ERROR");
}

// Runs an unattended update in a pseudo-terminal. It expects exit 0, no trace or log lines, the
// line naming both versions, and a progress bar redrawn in place. The restart line must appear,
// and a later line must close the screen.
TEST(Terminal, UnattendedUpdateShowsOnlyWhatAPersonNeeds) {
    UpdaterProcess updater;
    // With --yes the run never waits for keys, so no answers are scripted for the terminal.
    const TerminalRunResult run = updater.runInTerminal({"--simulate", "--console", "--yes"});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 0) << run.screen;
    EXPECT_FALSE(showsTraceOrLog(run.screen)) << run.screen;
    EXPECT_TRUE(shows(run.screen, "Firmware on the mouse: 127.1.6; in this update: 127.1.7")) << run.screen;
    // The bar is drawn in place: carriage returns, no line per step.
    EXPECT_TRUE(shows(run.screen, "\r[########################################] 100 %")) << run.screen;
    // "Progress: " lines are the piped form, so their absence shows the terminal form was chosen.
    EXPECT_FALSE(shows(run.screen, "Progress: "));
    const auto shown = lines(run.screen);
    const auto restarting = std::find(shown.begin(), shown.end(), "Restarting the mouse with its new firmware...");
    ASSERT_NE(restarting, shown.end()) << run.screen;
    // The screen must end on the string the table gives for a finished update.
    EXPECT_EQ(shown.back(), text(1030));
    // The restart line's index must be below the last index, so it comes before the closing line.
    // For example, with 10 lines and the restart at index 7, 7 < 9 holds.
    EXPECT_LT(restarting - shown.begin(), static_cast<long>(shown.size()) - 1);
    EXPECT_FALSE(shows(run.screen, "[y/N]")) << "--yes asks nothing";
}

TEST(Terminal, VerboseShowsTheTrace) {
    UpdaterProcess updater;
    // firmware=1.7 makes the simulated mouse current (see the Check cases), and -v must still show
    // the dialog's trace and the library's log lines.
    const TerminalRunResult run = updater.runInTerminal({"--simulate=firmware=1.7", "--console", "--yes", "-v"});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 0) << run.screen;
    EXPECT_TRUE(shows(run.screen, "CR88VANTA_DFUDlg::SwitchToState() called from 0 to 10")) << run.screen;
    EXPECT_TRUE(shows(run.screen, "xLogInit")) << "the library's log lines too";
}

// One scripted answer at the prompt: the test name, the keys typed, the exit status expected, and
// whether the update must finish.
struct AnswerCase {
    const char* name;
    std::string keys;
    int exitStatus;
    bool updated;
};

// googletest prints a parameter through this, so a failure names the case instead of dumping its
// bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class TerminalAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(TerminalAnswers, OnlyYesStartsTheUpdate) {
    const AnswerCase& c = GetParam();
    UpdaterProcess updater;
    // After success an attended run waits for Enter to close.
    const TerminalRunResult run = updater.runInTerminal(
        {"--simulate", "--console"}, {{"[y/N] ", c.keys}, {"Press Enter to Close.", "\n"}});
    // A timeout here usually means a scripted prompt never appeared, so the screen is printed.
    ASSERT_FALSE(run.timedOut) << run.screen;
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.screen;
    // Cuts the screen at the first "[y/N]". If it never appeared, find gives npos and substr keeps
    // the whole screen.
    const std::string beforeQuestion = run.screen.substr(0, run.screen.find("[y/N]"));
    EXPECT_TRUE(shows(beforeQuestion, "Firmware on the mouse: 127.1.6; in this update: 127.1.7")) << run.screen;
    EXPECT_TRUE(shows(beforeQuestion, text(1040))) << "the profiles are erased: said before the question";
    // The success string appears exactly when the case expects an update.
    EXPECT_EQ(shows(run.screen, text(1030)), c.updated) << run.screen;
    EXPECT_EQ(shows(run.screen, "Update declined; the mouse was not changed."), !c.updated) << run.screen;
    // Fails only when the string shown once updating starts appears on a declined run.
    EXPECT_FALSE(shows(run.screen, text(1029)) && !c.updated) << "a declined run never starts updating";
}

// Only "y" and "YES" start the update. An empty line takes the capital default N, "yess" is no
// yes, and every refusal exits 3.
INSTANTIATE_TEST_SUITE_P(Answers, TerminalAnswers,
                         ::testing::Values(AnswerCase{"No", "n\n", 3, false}, AnswerCase{"Empty", "\n", 3, false},
                                           AnswerCase{"Other", "yess\n", 3, false},
                                           AnswerCase{"Yes", "y\n", 0, true}, AnswerCase{"YesInCapitals", "YES\n", 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A mouse that is there but cannot be opened is said to be there, with why
// and what to do, never "connect your device".
TEST(Terminal, AMouseThatCannotBeOpenedIsNamedWithWhy) {
    // Two open errors whose messages the cases expect, permission denied and busy, each with the
    // words that must be shown.
    const struct {
        const char* scenario;
        std::vector<std::string> says;
    } cases[] = {
        {"--simulate=open-error=13",
         {"may not open it (permission denied)", "70-r88vanta.rules /etc/udev/rules.d/ && sudo udevadm trigger"}},
        {"--simulate=open-error=16", {"is connected, but it cannot be opened (", "Device or resource busy", "plug it in again"}},
    };
    for (const auto& c : cases) {
        UpdaterProcess updater;
        const TerminalRunResult run = updater.runInTerminal({c.scenario, "--console", "--yes", "--wait", "1"});
        ASSERT_FALSE(run.timedOut) << c.scenario;
        EXPECT_EQ(run.exitStatus, 3) << run.screen;
        // Every listed fragment must be present; they are independent substrings, not one line.
        for (const std::string& part : c.says) EXPECT_TRUE(shows(run.screen, part)) << c.scenario << "\n" << run.screen;
        // The entry asking to connect a mouse must not appear, since the mouse was found.
        EXPECT_FALSE(shows(run.screen, text(1034))) << "the mouse is there: no request to connect it";
    }
}

// A mouse that opened but does not answer holds the dialog for half a
// minute before the library gives up on it: the terminal says so after a few
// seconds (a quarter second at the tests' time scale).
TEST(Terminal, ASilentMouseIsSaidToBeSilentBeforeTheExchangesGiveUp) {
    UpdaterProcess updater;
    // Captured run instead of a terminal: the notice is looked for on stderr, with the program's
    // name in front.
    const CapturedRunResult run =
        updater.run({"--simulate=silence=application", "--console", "--yes", "--wait", "2"});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 3) << run.err;
    EXPECT_TRUE(shows(run.err, "r88vanta-update: The mouse is connected but does not answer yet")) << run.err;
}

TEST(Terminal, FailureIsSaidEvenWhenTheBootloaderTakesTheRestart) {
    UpdaterProcess updater;
    // A packet error repeated three times makes the transfer fail, and the run exits 1.
    const CapturedRunResult run = updater.run({"--simulate=error-packet=5,error-times=3", "--console", "--yes"});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 1) << run.out;
    const auto shown = lines(run.out);
    // At least two lines are needed before indexing from the end.
    ASSERT_GE(shown.size(), 2u);
    // The next-to-last line is the failure string, and the advice line follows it as the very
    // last, so nothing is printed after it.
    EXPECT_EQ(shown[shown.size() - 2], text(1036));
    EXPECT_EQ(shown.back(), r88app::kAdviceAfterFailure) << "and nothing retries by itself";
}

// A display that is named but cannot be opened: one line says so, and the
// update runs on the terminal instead of the program aborting.
TEST(Terminal, AnUnreachableDisplayFallsBackToTheTerminal) {
    // Three environments that name a display or platform plugin the run cannot open.
    const struct {
        const char* name;
        std::map<std::string, std::string> env;
    } cases[] = {
        {"X display", {{"DISPLAY", ":97"}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}},
        {"Wayland display", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", "r88-no-such-display"}, {"QT_QPA_PLATFORM", ""}}},
        {"missing platform plugin", {{"DISPLAY", ":97"}, {"QT_QPA_PLATFORM", "r88-no-such-plugin"}}},
    };
    for (const auto& c : cases) {
        // Labels each failure with the case name, since the loop runs in one test.
        SCOPED_TRACE(c.name);
        UpdaterProcess updater;
        const CapturedRunResult run = updater.run({"--simulate", "--yes"}, {}, c.env);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        // The fallback is one note on stderr; the update itself must still succeed on stdout.
        EXPECT_TRUE(shows(run.err, "no display could be opened; using the terminal instead")) << run.err;
        EXPECT_TRUE(shows(run.out, text(1030))) << run.out;
    }
}

TEST(Terminal, HelpAndVersionStartNoLogging) {
    // Both long and short forms of help and version are checked, each in a fresh process.
    for (const char* option : {"--help", "-h", "--version", "-V"}) {
        UpdaterProcess updater;
        const TerminalRunResult run = updater.runInTerminal({option});
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitStatus, 0) << option;
        EXPECT_FALSE(showsTraceOrLog(run.screen)) << option << "\n" << run.screen;
        // A log folder under the helper's path for that name would mean logging started for a run
        // that only prints.
        EXPECT_FALSE(std::filesystem::exists(updater.path("xlog_brisvale"))) << option << " made a log folder";
    }
}

// ---- for scripts ----

struct CheckCase {
    const char* name;
    const char* scenario;
    int exitStatus;
    const char* result;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class Check : public ::testing::TestWithParam<CheckCase> {};

// Each scenario runs twice: in the human form with a HID trace written to a file, then as JSON.
// Both must exit with the same status.
TEST_P(Check, ExitStatusSaysWhetherAnUpdateIsNeeded) {
    const CheckCase& c = GetParam();
    UpdaterProcess updater;
    const std::string trace = updater.path("trace.txt");
    const CapturedRunResult human = updater.run({c.scenario, "--check", "--hid-trace", trace});
    ASSERT_FALSE(human.timedOut);
    EXPECT_EQ(human.exitStatus, c.exitStatus) << human.out << human.err;
    // Writing the HID trace to a file must leave no trace lines on either stream.
    EXPECT_FALSE(showsTraceOrLog(human.out + human.err)) << human.err;

    const CapturedRunResult json = updater.run({c.scenario, "--check", "--json"});
    EXPECT_EQ(json.exitStatus, c.exitStatus);
    const auto objects = lines(json.out);
    // --check --json writes exactly one object line.
    ASSERT_EQ(objects.size(), 1u) << json.out;
    const auto fields = FlatJson::parse(objects[0]);
    ASSERT_TRUE(fields) << objects[0];
    EXPECT_EQ(fields->at("result"), c.result);
    // FlatJson yields every value as a string, so the exit status is compared as text.
    EXPECT_EQ(fields->at("exitStatus"), std::to_string(c.exitStatus));
}

// Exit 10 means an update is available, including for a mouse already in its bootloader. 0 means
// up to date, and 1 means no mouse.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, Check,
    ::testing::Values(CheckCase{"Older", "--simulate", 10, "update-available"},
                      CheckCase{"Current", "--simulate=firmware=1.7", 0, "up-to-date"},
                      CheckCase{"InBootloader", "--simulate=start=bootloader", 10, "update-available"},
                      CheckCase{"NoMouse", "--simulate=devices=none", 1, "no-mouse"}),
    [](const auto& info) { return std::string(info.param.name); });

// --check must read the mouse (the trace is not empty) yet never switch it. product 0x0002 is the
// bootloader, as the List test shows.
TEST(Check, WritesNothingToTheMouse) {
    UpdaterProcess updater;
    const std::string trace = updater.path("trace.txt");
    const CapturedRunResult run = updater.run({"--simulate", "--check", "--hid-trace", trace});
    ASSERT_EQ(run.exitStatus, 10) << run.err;
    std::ifstream in(trace);
    const std::string reports((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(reports.empty()) << "the version was read";
    EXPECT_FALSE(shows(reports, "pid=0x0002")) << "the mouse was never restarted into its bootloader";
}

TEST(List, ShowsEveryMatchingDeviceAndWhyOneCannotBeUsed) {
    UpdaterProcess updater;
    // Plain --list prints one row per device with product id, mode and firmware.
    const CapturedRunResult plain = updater.run({"--simulate", "--list"});
    EXPECT_EQ(plain.exitStatus, 0) << plain.err;
    EXPECT_TRUE(shows(plain.out, "product 0x0001  application mode  firmware 127.1.6")) << plain.out;

    // A mouse waiting in its bootloader is listed as usable.
    const CapturedRunResult boot = updater.run({"--simulate=start=bootloader", "--list", "--json"});
    EXPECT_EQ(boot.exitStatus, 0) << boot.err;
    const auto objects = lines(boot.out);
    ASSERT_EQ(objects.size(), 1u) << boot.out;
    const auto device = FlatJson::parse(objects[0]);
    ASSERT_TRUE(device) << objects[0];
    EXPECT_EQ(device->at("productId"), "0x0002");
    EXPECT_EQ(device->at("mode"), "bootloader");
    EXPECT_EQ(device->at("usable"), "true");

    // Shown with the reason, but no mouse this updater can update: exit 1.
    const CapturedRunResult refused = updater.run({"--simulate=open-error=13", "--list"});
    // The mouse is listed with its reason, but none is usable, so the exit is 1 and the summary
    // says "No usable".
    EXPECT_EQ(refused.exitStatus, 1) << refused.err;
    EXPECT_TRUE(shows(refused.out, "cannot be used: ")) << refused.out;
    EXPECT_TRUE(shows(refused.out, "sudo udevadm trigger")) << refused.out;
    EXPECT_TRUE(shows(refused.out, "No usable R88 VANTA Gaming Mouse found.")) << refused.out;

    // With no matching device at all, the summary has no "usable".
    const CapturedRunResult none = updater.run({"--simulate=devices=none", "--list"});
    EXPECT_EQ(none.exitStatus, 1);
    EXPECT_TRUE(shows(none.out, "No R88 VANTA Gaming Mouse found.")) << none.out;
}

// --check --json says why there is no mouse in a field a script can test.
TEST(Check, NoMouseHasAReason) {
    // Each no-mouse cause maps to a reason; busy and I/O errors share "unopenable".
    const struct {
        const char* scenario;
        const char* reason;
    } cases[] = {{"--simulate=devices=none", "not-found"},
                 {"--simulate=open-error=13", "permission"},
                 {"--simulate=open-error=16", "unopenable"},  // busy
                 {"--simulate=open-error=5", "unopenable"},   // an I/O error
                 {"--simulate=error-feature=0003", "unreadable"}};
    for (const auto& c : cases) {
        UpdaterProcess updater;
        const CapturedRunResult run = updater.run({c.scenario, "--check", "--json"});
        EXPECT_EQ(run.exitStatus, 1) << c.scenario << run.err;
        // The check's object is taken from the last output line.
        const auto check = FlatJson::parse(lines(run.out).back());
        ASSERT_TRUE(check) << run.out;
        EXPECT_EQ(check->at("result"), "no-mouse") << c.scenario;
        EXPECT_EQ(check->at("reason"), c.reason) << c.scenario;
    }
}

// Receivers are listed with their paired devices under them, and are never taken for the mouse.
TEST(List, ShowsReceiversWithTheirPairedDevices) {
    UpdaterProcess updater;
    // A mouse next to a receiver: exit 0 because the mouse is usable. Paired devices are indented
    // beneath their receiver.
    const CapturedRunResult both = updater.run({"--simulate=devices=mouse+receiver,paired=keyboard+tavro10", "--list"});
    EXPECT_EQ(both.exitStatus, 0) << both.err;
    EXPECT_TRUE(shows(both.out, "product 0x0001  application mode  firmware 127.1.6")) << both.out;
    EXPECT_TRUE(shows(both.out, "  product 0x0010  receiver (not updated here)\n"
                                "    device 1: R88 VANTA Keyb  wireless product 0x4003\n"
                                "    device 2: Tavro 1.0 Keyb  wireless product 0x4002\n"))
        << both.out;

    // Receiver alone: exit 1, receiver object first, its paired device second.
    const CapturedRunResult json = updater.run({"--simulate=devices=receiver,paired=keyboard", "--list", "--json"});
    EXPECT_EQ(json.exitStatus, 1) << "no mouse: " << json.out;
    const auto objects = lines(json.out);
    ASSERT_EQ(objects.size(), 2u) << json.out;
    const auto paired = FlatJson::parse(objects[1]);
    ASSERT_TRUE(paired) << objects[1];
    EXPECT_EQ(paired->at("mode"), "paired");
    EXPECT_EQ(paired->at("usable"), "false") << "usable: this updater can update it";
    EXPECT_EQ(FlatJson::parse(objects[0])->at("usable"), "false");
    EXPECT_EQ(paired->at("device"), "1");
    // A paired device points to its receiver through the receiver's "path" value.
    EXPECT_EQ(paired->at("receiver"), FlatJson::parse(objects[0])->at("path"));

    // A mouse paired through a receiver still gives --check nothing to update.
    const CapturedRunResult check = updater.run({"--simulate=devices=receiver,paired=mouse", "--check"});
    EXPECT_EQ(check.exitStatus, 1) << "a receiver is not the mouse: " << check.out;
}

// Every stdout line of a JSON update must parse and carry exactly one "event" field; the "outcome"
// object comes last.
TEST(Json, EveryLineIsAnObjectAndTheOutcomeComesLast) {
    UpdaterProcess updater;
    const CapturedRunResult run = updater.run({"--simulate", "--json", "--yes"});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    std::vector<std::map<std::string, std::string>> objects;
    for (const std::string& line : lines(run.out)) {
        const auto fields = FlatJson::parse(line);
        ASSERT_TRUE(fields) << "not a JSON object: " << line;
        ASSERT_EQ(fields->count("event"), 1u) << line;
        objects.push_back(*fields);
    }
    ASSERT_FALSE(objects.empty());
    EXPECT_EQ(objects.back().at("event"), "outcome");
    EXPECT_EQ(objects.back().at("outcome"), "updated");
    EXPECT_EQ(objects.back().at("exitStatus"), "0");
    std::vector<std::string> states;
    // Starting at -1 lets a first 0 % pass the strictly-rising check.
    int lastPercent = -1;
    bool versions = false;
    for (const auto& o : objects) {
        if (o.at("event") == "state") states.push_back(o.at("name"));
        // Assigned on each "versions" event, so the last one decides.
        if (o.at("event") == "versions") versions = o.at("mouse") == "127.1.6" && o.at("package") == "127.1.7";
        if (o.at("event") == "progress") {
            const int percent = std::stoi(o.at("percent"));
            EXPECT_GT(percent, lastPercent);
            lastPercent = percent;
        }
    }
    EXPECT_TRUE(versions);
    EXPECT_EQ(lastPercent, 100);
    const std::vector<std::string> expected{"waiting-for-device", "update-offered", "entering-bootloader",
                                            "transferring", "restarting", "succeeded"};
    std::vector<std::string> seen;
    // Only the six listed states are kept, in order. Others are ignored, but a repeated listed
    // state would still break equality.
    for (const auto& s : states) {
        if (std::find(expected.begin(), expected.end(), s) != expected.end()) seen.push_back(s);
    }
    // The mouse may already be there when the dialog starts: the wait for it is optional.
    if (!seen.empty() && seen.front() != "waiting-for-device") seen.insert(seen.begin(), "waiting-for-device");
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace r88test
