// Fuzz target: any sequence of input reports, as a device or a receiver slot
// might send them, goes through the protocol device's routing (exchange
// replies, notifications, other programs' replies) without crashing. The
// input is cut into reports by a length byte before each; its top bit marks
// a report read through a receiver.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tests/support/LoopbackHardware.h"
#include "tests/support/SilentModel.h"

namespace {


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace devio;
    auto hardware = std::make_shared<test::LoopbackHardware>(std::make_shared<test::SilentModel>(), kBusTypeHost);
    auto device = test::loopback_device(hardware, test::loopback_timing());
    std::size_t at = 0;
    while (at < size) {
        const bool fromReceiver = (data[at] & 0x80) != 0;
        const std::size_t length = std::min<std::size_t>(data[at] & 0x3F, size - at - 1);
        ++at;
        std::vector<Byte> report(data + at, data + at + length);
        at += length;
        device->onRead(std::move(report), fromReceiver, 0, static_cast<unsigned>(length));
    }
    (void)device->features();
    device->uninitDevice();
    return 0;
}
