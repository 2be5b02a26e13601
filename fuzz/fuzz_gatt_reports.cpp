// Fuzz target: any value the maker's GATT input/output characteristic might
// notify, in either form (fixed or variable length), becomes an input report
// of the right size, and that report goes through a protocol device's
// routing without crashing; any output report becomes a characteristic
// value. The first byte picks the form; then the values, each after a
// length byte.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "devio/hardware/GattReport.h"
#include "tests/support/LoopbackHardware.h"
#include "tests/support/SilentModel.h"

namespace {


constexpr std::size_t kLongReport = 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace devio;
    if (size == 0) return 0;
    const bool variableLength = (data[0] & 1) != 0;
    auto hardware = std::make_shared<test::LoopbackHardware>(std::make_shared<test::SilentModel>(), kBusTypeGatt);
    auto device = test::loopback_device(hardware, test::loopback_timing());
    std::size_t at = 1;
    while (at < size) {
        const std::size_t length = std::min<std::size_t>(data[at] & 0x3F, size - at - 1);
        ++at;
        const std::vector<Byte> value(data + at, data + at + length);
        at += length;
        const GattInputReport input = gatt_input_report(value, variableLength);
        // Cut or padded to a long report; its length is the value's before the cut.
        if (input.report.size() != kLongReport) __builtin_trap();
        device->onRead(input.report, false, 0, input.length);
        // The same bytes as an output report: the payload never grows past a long report.
        std::vector<Byte> output = value;
        const std::vector<Byte> payload = gatt_write_payload(output, !variableLength);
        if (!output.empty() && payload.size() > std::max(kLongReport, output.size())) __builtin_trap();
    }
    (void)device->features();
    device->uninitDevice();
    return 0;
}
