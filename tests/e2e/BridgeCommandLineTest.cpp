/*
 * Checks BridgeCommandLine::parse from outside. One table pairs argument lists with either
 * nullptr, meaning they must parse, or a fragment the error text must contain. Two more tests
 * check that accepted values land in the right BridgeOptions fields.
 */
#include <gtest/gtest.h>

#include "tests/e2e/BridgeCommandLine.h"

namespace e2e::test {
namespace {

// One table row: a name that labels failure output, the arguments, and the expected error
// fragment.
struct ArgsCase {
    const char* name;
    std::vector<std::string> args;
    const char* error;  // part of the error; nullptr: accepted
};

// Most failing rows differ from a passing one in a single point. "address too long" misses the
// length of 17. "leading blank" has the right length but a blank where a hex digit must be. "all
// ones" mixes letter case to show the reserved check runs after lowering.
TEST(BridgeCommandLineTest, ParsesOrNamesTheProblem) {
    const ArgsCase cases[] = {
        {"nothing", {}, nullptr},
        {"device scenario", {"--scenario", "firmware=1.6,unplug-at=100,replug-ms=500", "--seconds", "90"}, nullptr},
        {"host fault", {"--scenario", "open-error=13"}, "open-error"},
        {"other devices", {"--scenario", "devices=mouse+receiver,write-fault=timeout"}, "devices, write-fault"},
        {"bad scenario key", {"--scenario", "colour=red"}, "colour"},
        {"missing value", {"--seconds"}, "needs a value"},
        {"zero seconds", {"--seconds", "0"}, "whole number"},
        {"seconds with junk", {"--seconds", "5s"}, "whole number"},
        {"given twice", {"--seconds", "5", "--seconds", "6"}, "twice"},
        {"unknown", {"--fast"}, "unknown argument --fast"},
        {"bluetooth", {"--bluetooth", "A2:88:5A:00:12:09", "--seconds", "30"}, nullptr},
        {"bluetooth without value", {"--bluetooth"}, "needs a value"},
        {"bluetooth twice", {"--bluetooth", "a2:88:5a:00:12:09", "--bluetooth", "a2:88:5a:00:12:0a"}, "twice"},
        {"address too short", {"--bluetooth", "A2:88:5A:00:12"}, "--bluetooth: six hexadecimal pairs"},
        {"address too long", {"--bluetooth", "A2:88:5A:00:12:09:"}, "--bluetooth"},
        {"dashes", {"--bluetooth", "A2-88-5A-00-12-09"}, "--bluetooth"},
        {"not hexadecimal", {"--bluetooth", "A2:88:5G:00:12:09"}, "--bluetooth"},
        {"leading blank", {"--bluetooth", " A2:88:5A:00:12:0"}, "--bluetooth"},
        {"single digits", {"--bluetooth", "2:88:5A:0:12:9:00"}, "--bluetooth"},
        {"the any address", {"--bluetooth", "00:00:00:00:00:00"}, "not all 00 or FF"},
        {"all ones", {"--bluetooth", "fF:Ff:FF:ff:FF:FF"}, "not all 00 or FF"},
        {"serial", {"--serial", "A2:88:5A:00:12:0A"}, nullptr},
        {"longest serial", {"--serial", std::string(63, 'S')}, nullptr},
        {"serial too long", {"--serial", std::string(64, 'S')}, "--serial: 1 to 63"},
        {"empty serial", {"--serial", ""}, "--serial: 1 to 63"},
        {"serial with a line break", {"--serial", "R88\nHID_UNIQ=x"}, "printable"},
        {"serial and bluetooth", {"--serial", "R88-0001", "--bluetooth", "a2:88:5a:00:12:09"}, "not with --bluetooth"},
        {"gatt fixed", {"--gatt", "fixed"}, nullptr},
        {"gatt variable", {"--gatt", "variable", "--seconds", "30"}, nullptr},
        {"gatt other form", {"--gatt", "Fixed"}, "--gatt: fixed or variable"},
        {"gatt and bluetooth", {"--gatt", "fixed", "--bluetooth", "a2:88:5a:00:12:09"}, "not with --serial or --bluetooth"},
        {"gatt and serial", {"--serial", "R88-0001", "--gatt", "variable"}, "not with --serial or --bluetooth"},
    };
    for (const auto& c : cases) {
        const auto r = BridgeCommandLine::parse(c.args);
        // An accepted row ends here; the error is streamed so a failure shows why parse refused
        // it.
        if (!c.error) {
            EXPECT_TRUE(r.options) << c.name << ": " << r.error;
            continue;
        }
        EXPECT_FALSE(r.options) << c.name;
        // Matched as a substring so a row need only name the telling part, and "devices,
        // write-fault" also pins the order of the refused keys.
        EXPECT_NE(r.error.find(c.error), std::string::npos) << c.name << ": " << r.error;
    }
}

TEST(BridgeCommandLineTest, CarriesTheDeviceSettings) {
    // Beyond acceptance, checks that the parsed scenario values and the lifetime reach the
    // options.
    const auto r = BridgeCommandLine::parse({"--scenario", "firmware=1.6,unplug-at=100,replug-ms=500", "--seconds", "90"});
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(r.options->scenario.bcdBuild, 0x0006);
    EXPECT_EQ(r.options->scenario.unplugAtPacket, 100u);
    EXPECT_EQ(r.options->scenario.replugAfter, std::chrono::milliseconds(500));
    EXPECT_EQ(r.options->lifetime, std::chrono::seconds(90));
    // Without --bluetooth or --serial the link defaults to USB with an empty uniq.
    EXPECT_EQ(r.options->link.bus, VirtualHidBus::Usb);
    EXPECT_EQ(r.options->link.uniq, "");
}

TEST(BridgeCommandLineTest, TheLinkCarriesBusAndUniq) {
    // Mixed-case input comes back lower case, the spelling the header calls the kernel's own.
    const auto r = BridgeCommandLine::parse({"--bluetooth", "A2:88:5a:00:12:0F"});
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(r.options->link.bus, VirtualHidBus::Bluetooth);
    EXPECT_EQ(r.options->link.uniq, "a2:88:5a:00:12:0f");

    const auto usb = BridgeCommandLine::parse({"--serial", "R88-0001"});
    ASSERT_TRUE(usb.options) << usb.error;
    EXPECT_EQ(usb.options->link.bus, VirtualHidBus::Usb);
    EXPECT_EQ(usb.options->link.uniq, "R88-0001");
    // --serial leaves gatt unset; only --gatt sets it.
    EXPECT_FALSE(usb.options->gatt);

    const auto gatt = BridgeCommandLine::parse({"--gatt", "variable"});
    ASSERT_TRUE(gatt.options) << gatt.error;
    EXPECT_EQ(gatt.options->gatt, sim::GattIo::Variable);
}

}  // namespace
}  // namespace e2e::test
