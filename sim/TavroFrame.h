#pragma once
// Building the device side of Tavro frames: replies, error replies and
// notifications, as the simulated devices send them.

#include <cstdint>
#include <vector>

namespace sim {

class TavroFrame {
public:
    static constexpr std::uint8_t kShortId = 0x10;
    static constexpr std::uint8_t kLongId = 0x11;
    static constexpr std::size_t kShortLength = 7;
    static constexpr std::size_t kLongLength = 20;
    static constexpr std::uint8_t kDirectIndex = 0xFF;
    static constexpr std::uint8_t kError20 = 0xFF;
    static constexpr std::uint8_t kError10 = 0x8F;

    // Device error codes of this maker's firmware.
    static constexpr std::uint8_t kErrUnknown = 1;  // 1.0: invalid sub-id
    static constexpr std::uint8_t kErrInvalidArgument = 2;
    static constexpr std::uint8_t kErrOutOfRange = 3;
    static constexpr std::uint8_t kErrHardware = 4;
    static constexpr std::uint8_t kErrNotAllowed = 5;
    static constexpr std::uint8_t kErrInvalidFeatureIndex = 6;
    static constexpr std::uint8_t kErrInvalidFunction = 7;
    static constexpr std::uint8_t kErrBusy = 8;

    static std::uint8_t function(const std::vector<std::uint8_t>& request) { return request[3] >> 4; }
    static std::uint8_t swid(const std::vector<std::uint8_t>& request) { return request[3] & 0x0F; }

    // Reply carrying request bytes 1..3; short when the parameters fit and
    // the request was short, else long. Parameters are zero padded.
    static std::vector<std::uint8_t> reply(const std::vector<std::uint8_t>& request,
                                           const std::vector<std::uint8_t>& params);
    static std::vector<std::uint8_t> longReply(const std::vector<std::uint8_t>& request,
                                               const std::vector<std::uint8_t>& params);
    // [0x10, index, 0xFF, feature index, function|swid, code, 0]
    static std::vector<std::uint8_t> error20(const std::vector<std::uint8_t>& request, std::uint8_t code);
    // [0x10, index, 0x8F, sub-id, register, code, 0]
    static std::vector<std::uint8_t> error10(const std::vector<std::uint8_t>& request, std::uint8_t code);
    // Long report with swid 0.
    static std::vector<std::uint8_t> notification(std::uint8_t deviceIndex, std::uint8_t featureIndex,
                                                  std::uint8_t function, const std::vector<std::uint8_t>& params);
    // Any frame: [id, index, byte2, byte3, params...] padded to its length.
    static std::vector<std::uint8_t> frame(std::uint8_t reportId, std::uint8_t deviceIndex, std::uint8_t byte2,
                                           std::uint8_t byte3, const std::vector<std::uint8_t>& params);
};

}  // namespace sim
