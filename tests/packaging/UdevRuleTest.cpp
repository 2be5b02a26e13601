// The installed udev rule opens the mouse's nodes to the user at the seat,
// in application mode and in the bootloader, on USB and Bluetooth, and
// nothing else of the maker.

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "devio/base/ConfigurationConstants.h"

namespace {

// The KERNELS patterns of the rule's uaccess lines.
std::vector<std::string> accessPatterns() {
    std::ifstream in(R88_UDEV_RULE_PATH);
    std::vector<std::string> patterns;
    const std::regex line(R"re(^SUBSYSTEM=="hidraw", KERNELS=="([^"]+)", TAG\+="uaccess"$)re");
    for (std::string text; std::getline(in, text);) {
        std::smatch match;
        if (std::regex_match(text, match, line)) patterns.push_back(match[1]);
    }
    return patterns;
}

// A HID device's kernel name: BUS:VENDOR:PRODUCT.COUNTER.
std::string hidName(unsigned bus, unsigned vendor, unsigned product) {
    char name[32];
    std::snprintf(name, sizeof name, "%04X:%04X:%04X.%04X", bus, vendor, product, 7u);
    return name;
}

TEST(UdevRuleTest, GrantsTheMouseInBothModesOnly) {
    const auto patterns = accessPatterns();
    ASSERT_FALSE(patterns.empty()) << "no rule lines in " << R88_UDEV_RULE_PATH;
    const unsigned vendor = devio::kVendorId;
    const struct {
        const char* what;
        std::string name;
        bool granted;
    } cases[] = {
        {"application mode on USB", hidName(0x0003, vendor, devio::kTargetApplicationPid), true},
        {"bootloader on USB", hidName(0x0003, vendor, devio::kTargetBootloaderPid), true},
        {"application mode on Bluetooth", hidName(0x0005, vendor, devio::kTargetApplicationPid), true},
        {"the same ids on I2C", hidName(0x0018, vendor, devio::kTargetApplicationPid), false},
        {"the same ids on a virtual bus", hidName(0x0006, vendor, devio::kTargetBootloaderPid), false},
        {"another product of the maker", hidName(0x0003, vendor, devio::kLongOnlyPid), false},
        {"a receiver of the maker", hidName(0x0003, vendor, 0x0010), false},
        {"another vendor's device with the same product id",
         hidName(0x0003, vendor ^ 0x8000u, devio::kTargetApplicationPid), false},
    };
    for (const auto& c : cases) {
        bool granted = false;
        for (const auto& pattern : patterns) granted |= ::fnmatch(pattern.c_str(), c.name.c_str(), 0) == 0;
        EXPECT_EQ(granted, c.granted) << c.what << ": " << c.name;
    }
}

}  // namespace
