// Feeds arbitrary bytes to the report-descriptor parser and, when it accepts
// them, to the capabilities builder: neither may crash, hang or allocate
// without bound.
#include <cstddef>
#include <cstdint>
#include <span>

#include "devio/platform/HidCollectionCapsBuilder.h"
#include "devio/platform/HidDescriptorParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parsed = devio::HidDescriptorParser::parse(std::span<const std::uint8_t>(data, size));
    if (!parsed.ok) return 0;
    for (const auto& top : parsed.descriptor.collections) {
        const auto caps = devio::HidCollectionCapsBuilder::build(top);
        // Lengths count the id byte whenever a report of that kind exists.
        if (caps.numberOutputValueCaps + caps.numberOutputButtonCaps > 0 && caps.outputReportLength == 0) __builtin_trap();
    }
    return 0;
}
