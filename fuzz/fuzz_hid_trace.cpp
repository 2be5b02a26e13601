// Fuzz target: the HID trace parser takes any bytes without crashing; what it
// accepts is consistent (every write counted, every error names its line).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "devio/platform/HidTraceParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using devio::HidTraceParser;
    using devio::HidTraceStepKind;
    const auto result = HidTraceParser::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!result.trace) {
        if (result.error.rfind("line ", 0) != 0 && result.error.rfind("the trace is larger", 0) != 0) std::abort();
        return 0;
    }
    std::size_t writes = 0;
    std::size_t gattWrites = 0;
    for (const auto& step : result.trace->steps) {
        if (step.kind == HidTraceStepKind::Write) {
            ++writes;
            if (step.bytes.empty()) std::abort();
        }
        if (step.kind == HidTraceStepKind::GattWrite) ++gattWrites;
        if (step.bytes.size() > HidTraceParser::kMaxReportBytes) std::abort();
    }
    if (writes != result.trace->writes || gattWrites != result.trace->gattWrites) std::abort();
    return 0;
}
