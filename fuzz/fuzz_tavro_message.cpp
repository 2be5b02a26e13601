// Fuzz target: the message helpers take any report and any request (the
// input split at its first byte's value) without reading out of bounds:
// reports come from devices, and a short or long one must not matter.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "devio/protocol/TavroMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using devio::TavroMessage;
    if (size == 0) return 0;
    const std::size_t split = std::min<std::size_t>(data[0], size - 1);
    const std::vector<devio::Byte> report(data + 1, data + 1 + split);
    const std::vector<devio::Byte> request(data + 1 + split, data + size);
    (void)TavroMessage::function_of(report);
    (void)TavroMessage::swid_of(report);
    (void)TavroMessage::params_of(report);
    (void)TavroMessage::with_swid(report, request.empty() ? 0 : request[0] & 0x0F);
    (void)TavroMessage::error_reply_match(report, request);
    (void)TavroMessage::header_match(report, request);
    if (TavroMessage::is_error_reply(report)) (void)TavroMessage::error_code(report);
    return 0;
}
