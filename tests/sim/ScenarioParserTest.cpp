/*
 * Checks ScenarioParser, which turns comma-separated key=value entries into a sim::Scenario or
 * into an error naming the offending key. kGood pairs each text with a predicate that the parsed
 * Scenario must satisfy. kBad pairs each text with a substring that the error must contain. The
 * last test ties helpText and keys() to what the parser accepts.
 */
#include <gtest/gtest.h>

#include "sim/ScenarioParser.h"

namespace {

using sim::Scenario;
using sim::ScenarioParser;

// check is a captureless lambda converted to a function pointer, which lets kGood be a plain const
// array.
struct GoodCase {
    const char* text;
    bool (*check)(const Scenario&);
};

// Traced values: empty text gives one device, zero latency and build 0x0006. Spaces around keys
// and values are ignored, and 0x10 reads as 16. In every accepted firmware case the version's high
// byte is 0x27 and the part before the build fills the low byte. The build's decimal digits become
// hex digits, so 127.2.15 gives 0x2702 and 0x0015. Feature ids are hex, with or without 0x.
const GoodCase kGood[] = {
    {"", [](const Scenario& s) { return s.devices.size() == 1 && s.latency.count() == 0 && s.bcdBuild == 0x0006; }},
    {"latency=5", [](const Scenario& s) { return s.latency.count() == 5; }},
    {"  latency = 0x10 , plug-delay=3 ", [](const Scenario& s) { return s.latency.count() == 16 && s.plugDelay.count() == 3; }},
    {"firmware=1.7", [](const Scenario& s) { return s.bcdVersion == 0x2701 && s.bcdBuild == 0x0007; }},
    {"firmware=127.2.15", [](const Scenario& s) { return s.bcdVersion == 0x2702 && s.bcdBuild == 0x0015; }},
    {"firmware=0.9999", [](const Scenario& s) { return s.bcdVersion == 0x2700 && s.bcdBuild == 0x9999; }},
    {"start=bootloader", [](const Scenario& s) { return s.startInBootloader; }},
    {"devices=mouse+receiver", [](const Scenario& s) {
         return s.devices == std::vector<sim::DeviceKind>{sim::DeviceKind::Mouse, sim::DeviceKind::Receiver};
     }},
    {"devices=none", [](const Scenario& s) { return s.devices.empty(); }},
    {"gatt=fixed", [](const Scenario& s) { return s.gattMouse == sim::GattIo::Fixed; }},
    {"gatt=variable", [](const Scenario& s) { return s.gattMouse == sim::GattIo::Variable; }},
    {"gatt=none", [](const Scenario& s) { return !s.gattMouse.has_value(); }},
    {"devices=keyboard+wheelmouse+mouse", [](const Scenario& s) {
         return s.devices == std::vector<sim::DeviceKind>{sim::DeviceKind::Keyboard, sim::DeviceKind::WheelMouse,
                                                          sim::DeviceKind::Mouse};
     }},
    {"layout=pieces,pointer-node=no", [](const Scenario& s) {
         return s.layout == sim::NodeLayout::Collections && !s.pointerNode;
     }},
    {"missing=8100+0x8070", [](const Scenario& s) {
         return s.missingFeatures == std::vector<std::uint16_t>{0x8100, 0x8070};
     }},
    {"error-feature=0003,error-code=9", [](const Scenario& s) {
         return s.errorFeature == std::uint16_t{3} && s.errorCode == 9;
     }},
    {"unplug-at=10,replug-ms=0", [](const Scenario& s) {
         return s.unplugAtPacket == 10 && s.replugAfter == sim::Millis(0);
     }},
    {"error-packet=3,error-status=7,error-times=2", [](const Scenario& s) {
         return s.errorPacket == 3 && s.errorStatus == 7 && s.errorTimes == 2;
     }},
    {"silence=bootloader,refuse-restart=1", [](const Scenario& s) {
         return s.silence == sim::Silence::Bootloader && s.refuseRestart;
     }},
    {"busy-every=4,busy-ms=2,write-fault=timeout", [](const Scenario& s) {
         return s.busyEvery == 4 && s.busyFor.count() == 2 && s.writeFault == sim::WriteFault::Timeout;
     }},
    {"enumerate-error=13,open-error=0x5", [](const Scenario& s) {
         return s.enumerateError == devio::HostError{13} && s.openError == devio::HostError{5};
     }},
};

// SCOPED_TRACE labels each failure with its text. A good parse must also leave error empty.
TEST(ScenarioParser, AcceptsGoodScenarios) {
    for (const auto& c : kGood) {
        SCOPED_TRACE(c.text);
        const auto r = ScenarioParser::parse(c.text);
        ASSERT_TRUE(r.scenario.has_value()) << r.error;
        EXPECT_TRUE(r.error.empty());
        EXPECT_TRUE(c.check(*r.scenario));
    }
}

struct BadCase {
    const char* text;
    const char* mentions;  // the error names the key (or the entry)
};

// latency=600001 is refused, while SimHostTest runs with latency=600000. A 23-digit value must
// fail rather than wrap. Repeats, missing or empty values, units, a dangling '+' and none combined
// with a device all fail. An empty entry between commas has no key, so its error says empty entry,
// and an empty key shows as ''.
const BadCase kBad[] = {
    {"lantency=5", "'lantency'"},
    {"latency", "'latency'"},
    {"latency=", "'latency'"},
    {"latency=-1", "'latency'"},
    {"latency=5ms", "'latency'"},
    {"latency=600001", "'latency'"},
    {"latency=99999999999999999999999", "'latency'"},
    {"latency=1,latency=2", "'latency'"},
    {"firmware=1", "'firmware'"},
    {"firmware=1.2.3.4", "'firmware'"},
    {"firmware=100.1", "'firmware'"},
    {"firmware=99.1.2", "'firmware'"},
    {"firmware=1.x", "'firmware'"},
    {"start=sideways", "'start'"},
    {"devices=mouse+toaster", "'devices'"},
    {"devices=keyboard+", "'devices'"},
    {"devices=none+mouse", "'devices'"},
    {"gatt=yes", "'gatt'"},
    {"missing=0001", "'missing'"},
    {"missing=zz", "'missing'"},
    {"missing=8100+", "'missing'"},
    {"error-status=3", "'error-status'"},
    {"error-code=0", "'error-code'"},
    {"refuse-restart=maybe", "'refuse-restart'"},
    {"open-error=0", "'open-error'"},
    {"latency=1,,plug-delay=2", "empty entry"},
    {"=5", "''"},
};

// Only the substring is checked, not the full wording, and no scenario may come back.
TEST(ScenarioParser, RejectsBadScenariosNamingTheKey) {
    for (const auto& c : kBad) {
        SCOPED_TRACE(c.text);
        const auto r = ScenarioParser::parse(c.text);
        EXPECT_FALSE(r.scenario.has_value());
        EXPECT_NE(r.error.find(c.mentions), std::string::npos) << r.error;
    }
}

// Every key from keys() needs a meaning and a help line indented by two spaces as key=. Given a
// junk value, a listed key must not be reported as unknown; any other error, or acceptance,
// passes. A key that is listed but never handled therefore fails here.
TEST(ScenarioParser, HelpListsEveryKeyWithItsMeaning) {
    const auto help = ScenarioParser::helpText();
    const auto keys = ScenarioParser::keys();
    ASSERT_FALSE(keys.empty());
    for (const auto& k : keys) {
        EXPECT_FALSE(k.meaning.empty()) << k.key;
        EXPECT_NE(help.find("  " + k.key + "="), std::string::npos) << k.key;
        // Every listed key is accepted by the parser with some value.
        EXPECT_EQ(ScenarioParser::parse(k.key + "=zz-not-a-value").error.find("unknown key"), std::string::npos) << k.key;
    }
}

}  // namespace
