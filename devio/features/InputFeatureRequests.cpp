/*
 * Implements the request helpers the input features share. get runs one exchange and rejects a
 * reply shorter than the caller's minimum. setNow claims the device configuration before an
 * uncached send. The word helpers read and write big-endian 16-bit values.
 */
#include "devio/features/InputFeatureRequests.h"

#include "devio/base/ThreadError.h"
#include "devio/log/xLog.h"
#include "devio/protocol/Feature.h"

namespace devio {

bool InputFeatureRequests::get(Feature& feature, int function, const std::vector<Byte>& params, bool cached,
                               std::size_t minimum, std::vector<Byte>& reply) {
    if (!feature.sendFeatureCommand(function, params, reply, cached)) return false;
    // A minimum of 0 always passes. With minimum 5, a 4-byte reply fails with
    // CommandResponseTooShort.
    if (reply.size() >= minimum) return true;
    set_thread_error(CommandResponseTooShort);
    return false;
}

bool InputFeatureRequests::setNow(Feature& feature, const char* tag, const char* fn, int function,
                                  const std::vector<Byte>& params) {
    // The configuration is claimed first, so when that fails no request goes out.
    if (!feature.set_configured()) {
        xLogPrint(tag, 2, fn, "set_configured failed");
        return false;
    }
    std::vector<Byte> reply;
    if (!feature.sendFeatureCommand(function, params, reply, false)) {
        xLogPrint(tag, 2, fn, "sendFeatureCommand failed");
        return false;
    }
    return true;
}

std::uint16_t InputFeatureRequests::word(const std::vector<Byte>& bytes, std::size_t at) {
    // at() throws std::out_of_range when at + 1 is past the end. For example, bytes {0x12, 0x34}
    // at 0 give 0x1234.
    return static_cast<std::uint16_t>(bytes.at(at) << 8 | bytes.at(at + 1));
}

int InputFeatureRequests::signedWord(const std::vector<Byte>& bytes, std::size_t at) {
    // The word is read as two's complement, so 0xFFFE gives -2.
    return static_cast<std::int16_t>(word(bytes, at));
}

std::vector<Byte> InputFeatureRequests::bytesOf(unsigned value) {
    // For example, 0x1234 gives {0x12, 0x34}.
    return {static_cast<Byte>(value >> 8), static_cast<Byte>(value)};
}

}  // namespace devio
