/*
 * Checks that device error bytes map into separate code ranges for protocols 10 and 20, and that
 * named codes fall outside both ranges.
 */
#include "devio/base/ErrorCode.h"

#include <gtest/gtest.h>

namespace devio {
namespace {

struct DeviceErrorCase {
    int protocol;
    std::uint8_t byte;
    std::int32_t expected;
};

class DeviceErrorMapping : public ::testing::TestWithParam<DeviceErrorCase> {};

TEST_P(DeviceErrorMapping, ErrorByteMapsIntoItsRange) {
    const auto& c = GetParam();
    const ErrorCode code = c.protocol == 10 ? device_error_10(c.byte) : device_error_20(c.byte);
    EXPECT_EQ(code, c.expected);
    EXPECT_EQ(c.protocol == 10, is_device_error_10(code));
    EXPECT_EQ(c.protocol == 20, is_device_error_20(code));
}

// The cases trace an offset with a cap. Protocol 10 adds 8 to the byte up to 21, so 3 gives 11 and
// both 13 and 255 give 21. Protocol 20 adds 44 up to 54, so 5 gives 49 and both 10 and 200 give
// 54.
INSTANTIATE_TEST_SUITE_P(Bytes, DeviceErrorMapping,
                         ::testing::Values(DeviceErrorCase{10, 0, 8}, DeviceErrorCase{10, 3, 11},
                                           DeviceErrorCase{10, 12, 20}, DeviceErrorCase{10, 13, 21},
                                           DeviceErrorCase{10, 255, 21}, DeviceErrorCase{20, 0, 44},
                                           DeviceErrorCase{20, 5, 49}, DeviceErrorCase{20, 9, 53},
                                           DeviceErrorCase{20, 10, 54}, DeviceErrorCase{20, 200, 54}));

TEST(ErrorCodeRanges, NamedCodesOutsideDeviceRangesAreNotDeviceErrors) {
    for (ErrorCode code : {NoError, InvalidDeviceHandle, NotTvr20, SubscribeCastFailed, Abandoned,
                           PingMismatch}) {
        EXPECT_FALSE(is_device_error_10(code)) << code;
        EXPECT_FALSE(is_device_error_20(code)) << code;
    }
}

}  // namespace
}  // namespace devio
