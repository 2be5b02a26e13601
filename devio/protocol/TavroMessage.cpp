/*
 * Static helpers over raw byte vectors: request builds a 2.0 frame, and answers decides whether a
 * received report completes a request by trying an error-reply match first and then a header match
 * together with a payload match. Reads go through at, which gives 0 past the end, so a short
 * report compares as zero bytes instead of being read out of range.
 */
#include "devio/protocol/TavroMessage.h"

namespace devio {

std::vector<Byte> TavroMessage::request(Byte index, int function, int swid, const std::vector<Byte>& params) {
    std::vector<Byte> message;
    message.reserve(kHeaderLength + params.size());
    message.push_back(kShortId);
    message.push_back(kDirectIndex);
    message.push_back(index);
    // Example: function 3 with swid 0x0A gives 0x3A; both values are cut to their low four bits
    // first.
    message.push_back(static_cast<Byte>(((function & 0x0F) << 4) | (swid & 0x0F)));
    for (const Byte b : params) message.push_back(b);
    // Byte 0 is set once the parameters are in: three parameters make 7 bytes and keep 0x10, four
    // make 8 bytes and give 0x11.
    set_report_id(message);
    return message;
}

void TavroMessage::set_report_id(std::vector<Byte>& message) {
    if (message.empty()) return;
    message[0] = message.size() > kShortLength ? kLongId : kShortId;
}

Byte TavroMessage::at(const std::vector<Byte>& message, std::size_t k) {
    return k < message.size() ? message[k] : Byte{0};
}

std::vector<Byte> TavroMessage::with_swid(std::vector<Byte> message, int swid) {
    if (message.size() >= kHeaderLength) message[3] = static_cast<Byte>((message[3] & 0xF0) | (swid & 0x0F));
    return message;
}

std::vector<Byte> TavroMessage::params_of(const std::vector<Byte>& message) {
    if (message.size() <= kHeaderLength) return {};
    return std::vector<Byte>(message.begin() + kHeaderLength, message.end());
}

bool TavroMessage::error_reply_match(const std::vector<Byte>& report, const std::vector<Byte>& request) {
    const Byte kind = at(report, 2);
    // A 1.0 error reply carries the request's bytes 2 and 3 at its bytes 3 and 4, one place later
    // than in the request.
    if (kind == kError10) {
        if (at(report, 3) != at(request, 2) || at(report, 4) != at(request, 3)) return false;
        // A receiver answers for itself with index 0 where we addressed it as 0xFF.
        return at(report, 1) == at(request, 1) || (at(report, 1) == 0x00 && at(request, 1) == kDirectIndex);
    }
    if (kind == kError20) {
        return at(report, 1) == at(request, 1) && at(report, 3) == at(request, 2) && at(report, 4) == at(request, 3);
    }
    return false;
}

bool TavroMessage::header_match(const std::vector<Byte>& report, const std::vector<Byte>& request) {
    // Starts at byte 1 because byte 0 is the report id, which can be 0x10 in a request and 0x11 in
    // its reply.
    for (std::size_t k = 1; k < kHeaderLength; ++k) {
        if (at(report, k) != at(request, k)) return false;
    }
    return true;
}

bool TavroMessage::payload_match(const std::vector<Byte>& report, const std::vector<Byte>& request,
                                 const std::vector<int>& matchList) {
    for (int position : matchList) {
        // A negative position fails the whole match instead of being skipped.
        if (position < 0) return false;
        const std::size_t k = kHeaderLength + static_cast<std::size_t>(position);
        if (at(report, k) != at(request, k)) return false;
    }
    return true;
}

bool TavroMessage::answers(const std::vector<Byte>& report, const std::vector<Byte>& request,
                           const std::vector<int>& matchList) {
    return error_reply_match(report, request) ||
           (header_match(report, request) && payload_match(report, request, matchList));
}

bool TavroMessage::is_error_reply(const std::vector<Byte>& report) {
    return report.size() >= kHeaderLength && (report[2] == kError10 || report[2] == kError20);
}

ErrorCode TavroMessage::error_code(const std::vector<Byte>& report) {
    const Byte code = device_error_byte(report);
    // Any error reply without 0x8F at byte 2 is decoded with the 2.0 table.
    return at(report, 2) == kError10 ? device_error_10(code) : device_error_20(code);
}

bool TavroMessage::is_10_notification(Byte subId) {
    return subId == 0x40 || subId == 0x41 || subId == 0x49 || subId == 0x4B;
}

}  // namespace devio
