#pragma once
// Request and reply plumbing shared by the input features (special keys,
// high-resolution wheel): a getter's exchange with its length check, and the
// big-endian words their replies and notifications carry.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "devio/base/Byte.h"

namespace devio {

class Feature;

class InputFeatureRequests {
public:
    // One exchange whose reply must carry at least minimum parameter bytes;
    // a shorter one fails with CommandResponseTooShort.
    static bool get(Feature& feature, int function, const std::vector<Byte>& params, bool cached,
                    std::size_t minimum, std::vector<Byte>& reply);
    // The immediate setter: claims the device's configuration, then sends
    // the request with the cache bypassed. tag and fn name the caller's log lines.
    static bool setNow(Feature& feature, const char* tag, const char* fn, int function,
                       const std::vector<Byte>& params);

    static std::uint16_t word(const std::vector<Byte>& bytes, std::size_t at);
    static int signedWord(const std::vector<Byte>& bytes, std::size_t at);
    // A 16-bit value as two bytes, most significant first.
    static std::vector<Byte> bytesOf(unsigned value);
};

}  // namespace devio
