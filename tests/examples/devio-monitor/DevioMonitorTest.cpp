// devio-monitor as a person runs it, on the simulated keyboard and wheel
// mouse: it lists both devices with their features by name and prints the
// events their scripted input sends right after it has read their types.

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

#include "tests/support/CapturedRun.h"

namespace {

using r88test::CapturedRun;
using r88test::CapturedRunResult;

// Every run gets this limit; the tests check run.timedOut against it.
constexpr std::chrono::seconds kDeadline{60};
// Keyboard: key down, raw motion, key up, lock keys, battery. Wheel mouse:
// wheel, ratchet, button down, button up.
constexpr int kScriptedEvents = 9;

// Each test starts the monitor binary named by R88_MONITOR_PATH with the same deadline; signal,
// when given, is passed along so a test can interrupt the run.
CapturedRunResult monitor(const std::vector<std::string>& args, const r88test::SignalWhen& signal = {}) {
    return CapturedRun::run(R88_MONITOR_PATH, args, {}, kDeadline, signal);
}

// getline drops the newline and adds no empty line after a final newline, so lines compare as the
// monitor printed them.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Matches whole lines only, so a line with extra text does not count.
bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// --events asks for exactly the nine scripted events of the two devices, and --duration bounds the
// run.
TEST(DevioMonitor, ListsBothDevicesAndPrintsTheirEvents) {
    const auto run = monitor({"--simulate=devices=keyboard+wheelmouse", "--events", std::to_string(kScriptedEvents),
                              "--duration", "50"});
    // ASSERT stops here: after a timeout, the status and output say nothing about the monitor.
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const auto lines = linesOf(run.out);
    const char* expected[] = {
        "arrival: R88 VANTA Keyboard (product 0x0006)",
        "  feature 0x0000 Root",
        "  feature 0x0001 FeatureSet",
        "  feature 0x0005 DeviceNameType",
        "  feature 0x1B04 SpecialKeys",
        "  type: keyboard",
        "keys: 0x00C3 [R88 VANTA Keyboard]",
        "raw motion: dx -2, dy 5 [R88 VANTA Keyboard]",
        "keys: none [R88 VANTA Keyboard]",
        "lock keys: 0x03 [R88 VANTA Keyboard]",
        "battery: 75% (next 50%, status 0) [R88 VANTA Keyboard]",
        "arrival: R88 VANTA Wheel Mouse (product 0x0007)",
        "  feature 0x1B03 SpecialKeys",
        "  feature 0x2121 HiResWheel",
        "  type: mouse",
        "wheel: -10, 2 (flag 1, nibble 3) [R88 VANTA Wheel Mouse]",
        "ratchet: on [R88 VANTA Wheel Mouse]",
        "keys: 0x0053 [R88 VANTA Wheel Mouse]",
        "keys: none [R88 VANTA Wheel Mouse]",
    };
    // Each expected line is only checked for presence, so the two devices' output may interleave;
    // each device's own order is checked in a later test.
    for (const char* line : expected) EXPECT_TRUE(has(lines, line)) << line << "\n--- output:\n" << run.out;
}

TEST(DevioMonitor, ListsPairedDevicesUnderTheirReceiver) {
    const auto run = monitor({"--simulate=devices=receiver,receiver-slots=7,paired=tavro10+keyboard", "--events", "5",
                              "--duration", "50"});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    std::vector<std::string> arrivals;
    for (const auto& line : linesOf(run.out)) {
        // find rather than equality keeps the arrival lines of paired devices, which are indented.
        if (line.find("arrival: ") != std::string::npos) arrivals.push_back(line);
    }
    // Comparing the whole vector checks the order too: the receiver first, then its paired devices
    // by device number, each naming the receiver.
    EXPECT_EQ(arrivals, (std::vector<std::string>{
                            "arrival: R88 Receiver (product 0x0014)",
                            "  arrival: Tavro 1.0 Keyb (product 0x4002, device 1 of R88 Receiver)",
                            "  arrival: R88 VANTA Keyb (product 0x4003, device 2 of R88 Receiver)",
                        }))
        << run.out;
    // Input from a paired device is tagged with that device's own name, not the receiver's.
    EXPECT_TRUE(has(linesOf(run.out), "keys: 0x00C3 [R88 VANTA Keyb]")) << "the paired keyboard's input\n" << run.out;
}

// Filtering on the device's bracketed name drops the arrival and feature lines, leaving only
// events, which must come in script order.
TEST(DevioMonitor, EachDevicesEventsKeepTheirOrder) {
    const auto run = monitor({"--simulate=devices=keyboard", "--events", "5", "--duration", "50"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    std::vector<std::string> events;
    for (const auto& line : linesOf(run.out)) {
        if (line.find(" [R88 VANTA Keyboard]") != std::string::npos) events.push_back(line);
    }
    EXPECT_EQ(events, (std::vector<std::string>{
                          "keys: 0x00C3 [R88 VANTA Keyboard]",
                          "raw motion: dx -2, dy 5 [R88 VANTA Keyboard]",
                          "keys: none [R88 VANTA Keyboard]",
                          "lock keys: 0x03 [R88 VANTA Keyboard]",
                          "battery: 75% (next 50%, status 0) [R88 VANTA Keyboard]",
                      }));
}

// Only the number and the space after it are checked; the rest of that line may change.
TEST(DevioMonitor, AFeatureWithoutALibraryClassIsListedByNumber) {
    const auto run = monitor({"--simulate=devices=keyboard", "--events", "5", "--duration", "50"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // Lock keys have no class here yet: the line names the number and says so.
    EXPECT_NE(run.out.find("  feature 0x4220 "), std::string::npos) << run.out;
}

// SIGINT is sent once the output shows the mouse's type. The run has no --events or --duration, so
// the signal is what ends it, and status 0 shows the monitor treats it as a normal stop.
TEST(DevioMonitor, StopsOnSigintWithStatusZero) {
    r88test::SignalWhen stop{SIGINT, [](const std::string& out) { return out.find("type: mouse") != std::string::npos; }};
    const auto run = monitor({"--simulate=devices=wheelmouse"}, stop);
    ASSERT_FALSE(run.timedOut) << run.out;
    EXPECT_EQ(run.exitStatus, 0) << run.err;
}

// With no devices and a 50 ms duration, nothing at all reaches standard output.
TEST(DevioMonitor, NoDevicesAndAShortDurationEndsQuietly) {
    const auto run = monitor({"--simulate=devices=none", "--duration", "0.05"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "");
}

// A scenario the simulator refuses and an option the parser refuses both end with status 2, and
// the error text must name the offending key or option.
TEST(DevioMonitor, BadScenarioOrOptionEndsWithStatusTwo) {
    const struct {
        std::vector<std::string> args;
        const char* mentions;
    } cases[] = {
        {{"--simulate=devices=toaster"}, "'devices'"},
        {{"--events", "none"}, "--events"},
    };
    for (const auto& c : cases) {
        const auto run = monitor(c.args);
        EXPECT_EQ(run.exitStatus, 2) << c.mentions;
        EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
    }
}

}  // namespace
