/*
 * Builds device-side Tavro frames. Every builder goes through frame(), which writes the four
 * header bytes, appends the parameters and zero-pads to the fixed short (7) or long (20) length.
 */
#include "sim/TavroFrame.h"

namespace sim {

std::vector<std::uint8_t> TavroFrame::frame(std::uint8_t reportId, std::uint8_t deviceIndex, std::uint8_t byte2,
                                            std::uint8_t byte3, const std::vector<std::uint8_t>& params) {
    // Any report id other than kShortId gets the long length.
    const std::size_t length = reportId == kShortId ? kShortLength : kLongLength;
    std::vector<std::uint8_t> out{reportId, deviceIndex, byte2, byte3};
    // Parameters beyond the frame length are dropped: a short frame keeps at most 3, a long one at
    // most 16.
    for (std::size_t i = 0; i < params.size() && out.size() < length; ++i) out.push_back(params[i]);
    out.resize(length, 0);
    return out;
}

std::vector<std::uint8_t> TavroFrame::reply(const std::vector<std::uint8_t>& request,
                                            const std::vector<std::uint8_t>& params) {
    // A long request always gets a long reply. A short request gets a long reply once its
    // parameters exceed 3 bytes.
    const bool fitsShort = request[0] == kShortId && params.size() <= kShortLength - 4;
    return frame(fitsShort ? kShortId : kLongId, request[1], request[2], request[3], params);
}

std::vector<std::uint8_t> TavroFrame::longReply(const std::vector<std::uint8_t>& request,
                                                const std::vector<std::uint8_t>& params) {
    return frame(kLongId, request[1], request[2], request[3], params);
}

std::vector<std::uint8_t> TavroFrame::error20(const std::vector<std::uint8_t>& request, std::uint8_t code) {
    // The request's feature index and function byte move one position right, leaving the error
    // marker in byte 2.
    return frame(kShortId, request[1], kError20, request[2], {request[3], code});
}

std::vector<std::uint8_t> TavroFrame::error10(const std::vector<std::uint8_t>& request, std::uint8_t code) {
    return frame(kShortId, request[1], kError10, request[2], {request[3], code});
}

std::vector<std::uint8_t> TavroFrame::notification(std::uint8_t deviceIndex, std::uint8_t featureIndex,
                                                   std::uint8_t function, const std::vector<std::uint8_t>& params) {
    // The function goes in the high nibble and the swid nibble stays 0; function 1 gives byte 3 =
    // 0x10.
    return frame(kLongId, deviceIndex, featureIndex, static_cast<std::uint8_t>(function << 4), params);
}

}  // namespace sim
