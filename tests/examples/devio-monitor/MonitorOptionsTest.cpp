// The monitor's command line.

#include <gtest/gtest.h>

#include "examples/devio-monitor/MonitorOptions.h"

namespace devio_monitor {
namespace {

// Both "--opt value" and "--opt=value" are parsed. The second parse shows that a bare --simulate
// leaves the scenario empty and that a missing --events leaves events unset.
TEST(MonitorOptions, AcceptsItsOptionsInBothForms) {
    const auto parsed =
        MonitorOptionsParser::parse({"--simulate=devices=keyboard+wheelmouse", "--duration", "2.5", "--events=9"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_TRUE(parsed.options->simulate);
    EXPECT_EQ(parsed.options->scenario, "devices=keyboard+wheelmouse");
    EXPECT_EQ(parsed.options->duration, 2.5);
    EXPECT_EQ(parsed.options->events, 9u);

    const auto plain = MonitorOptionsParser::parse({"--simulate", "--duration=0"});
    ASSERT_TRUE(plain.options) << plain.error;
    EXPECT_TRUE(plain.options->simulate);
    EXPECT_EQ(plain.options->scenario, "");
    EXPECT_EQ(plain.options->duration, 0.0);
    EXPECT_FALSE(plain.options->events);
}

// Each error quotes the offending text: a missing value, a non-number, negative and NaN durations,
// zero events, trailing characters, a count too large, a second --simulate and an unknown option.
TEST(MonitorOptions, RefusesBadArgumentsNamingThem) {
    const struct {
        std::vector<std::string> args;
        const char* mentions;
    } cases[] = {
        {{"--duration"}, "--duration needs a value"},
        {{"--duration", "soon"}, "'soon'"},
        {{"--duration", "-1"}, "'-1'"},
        {{"--duration", "nan"}, "'nan'"},
        {{"--events", "0"}, "'0'"},
        {{"--events", "3x"}, "'3x'"},
        {{"--events", "99999999999"}, "'99999999999'"},
        {{"--simulate", "--simulate=devices=keyboard"}, "twice"},
        {{"--verbose"}, "'--verbose'"},
    };
    for (const auto& c : cases) {
        // Labels any failure with its case, since every case runs in the same loop.
        SCOPED_TRACE(c.mentions);
        const auto parsed = MonitorOptionsParser::parse(c.args);
        EXPECT_FALSE(parsed.options);
        EXPECT_NE(parsed.error.find(c.mentions), std::string::npos) << parsed.error;
    }
}

// The usage text names each option and the device names a scenario may list.
TEST(MonitorOptions, UsageListsTheScenarioKeys) {
    const std::string usage = MonitorOptionsParser::usage();
    for (const char* text : {"--simulate", "--duration", "--events", "devices=", "keyboard, wheelmouse"}) {
        EXPECT_NE(usage.find(text), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace devio_monitor
