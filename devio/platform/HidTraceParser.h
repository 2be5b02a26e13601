#pragma once
// Reads a HID trace (format in HidTrace.h). Any input gives either a trace
// or one error naming the line ("line 12: ..."); limits bound what an input
// can make the parser allocate.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "devio/platform/HidTrace.h"

namespace devio {

struct HidTraceParseResult {
    std::optional<HidTrace> trace;
    std::string error;  // empty when trace is set
};

class HidTraceParser {
public:
    static constexpr std::size_t kMaxBytes = 64u << 20;
    static constexpr std::size_t kMaxLineBytes = 128u << 10;
    static constexpr std::size_t kMaxReportBytes = 16385;  // the largest report plus its id
    static constexpr std::size_t kMaxCollections = 256;
    static constexpr std::size_t kMaxCaps = 4096;
    static constexpr std::size_t kMaxGattEntries = 4096;  // services, characteristics or descriptors of one listing

    static HidTraceParseResult parse(std::string_view text);
};

}  // namespace devio
