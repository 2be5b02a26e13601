#pragma once
// The Tavro frame: building 2.0 requests, deciding whether a received report
// answers a request, and turning error replies into ErrorCode values.

#include <cstddef>
#include <vector>

#include "devio/base/Byte.h"
#include "devio/base/ErrorCode.h"

namespace devio {

class TavroMessage {
public:
    static constexpr Byte kShortId = 0x10;
    static constexpr Byte kLongId = 0x11;
    static constexpr std::size_t kShortLength = 7;
    static constexpr std::size_t kLongLength = 20;
    static constexpr std::size_t kHeaderLength = 4;
    static constexpr Byte kDirectIndex = 0xFF;
    static constexpr Byte kError10 = 0x8F;
    static constexpr Byte kError20 = 0xFF;
    // Swid nibble under which replies are kept in the reply cache.
    static constexpr int kCacheSwid = 0x0A;

    // 0x10, 0xFF, index, function << 4 | swid, params; 0x11 when longer than 7 bytes.
    static std::vector<Byte> request(Byte index, int function, int swid, const std::vector<Byte>& params);
    // Byte 0 becomes 0x11 when the message is longer than a short report, else 0x10.
    static void set_report_id(std::vector<Byte>& message);

    // Byte k, or 0 beyond the end.
    static Byte at(const std::vector<Byte>& message, std::size_t k);
    static int function_of(const std::vector<Byte>& message) { return at(message, 3) >> 4; }
    static int swid_of(const std::vector<Byte>& message) { return at(message, 3) & 0x0F; }
    // A copy with the low nibble of byte 3 replaced (unchanged when shorter than 4 bytes).
    static std::vector<Byte> with_swid(std::vector<Byte> message, int swid);
    // Bytes 4 to the end.
    static std::vector<Byte> params_of(const std::vector<Byte>& message);

    static bool error_reply_match(const std::vector<Byte>& report, const std::vector<Byte>& request);
    static bool header_match(const std::vector<Byte>& report, const std::vector<Byte>& request);
    static bool payload_match(const std::vector<Byte>& report, const std::vector<Byte>& request,
                              const std::vector<int>& matchList);
    // An error-reply match, or a header and a payload match.
    static bool answers(const std::vector<Byte>& report, const std::vector<Byte>& request,
                        const std::vector<int>& matchList);

    // At least 4 bytes with byte 2 = 0x8F (1.0) or 0xFF (2.0).
    static bool is_error_reply(const std::vector<Byte>& report);
    // The ErrorCode of an error reply; the detail is the raw device code (byte 5).
    static ErrorCode error_code(const std::vector<Byte>& report);
    static Byte device_error_byte(const std::vector<Byte>& report) { return at(report, 5); }

    // Sub-ids of the 1.0 notifications every device may send.
    static bool is_10_notification(Byte subId);
};

}  // namespace devio
