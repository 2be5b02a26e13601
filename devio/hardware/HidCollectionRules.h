#pragma once
// Which HID collections speak this maker's protocol, and which report kinds
// (collection bits) a collection carries and its device offers. Pure rules,
// shared by the host HID device and its tests.

#include <cstdint>

#include "devio/base/ErrorCode.h"
#include "devio/platform/HidTypes.h"

namespace devio {

inline constexpr std::uint16_t kUsagePageVendor = 0xFF00;
inline constexpr std::uint16_t kUsagePageVendorKinds = 0xFF43;

struct CollectionVerdict {
    bool accepted = false;
    ErrorCode error = NoError;
    const char* reason = "";  // the log text of a refusal
    // Usage page 0xFF43 only: the values the decision was made on.
    bool kinds_page = false;
    int this_usage = 0;
    int expected = 0;
    int bit_index = 8;
};

class HidCollectionRules {
public:
    // Usage page and usage check, then the shape check (one value or button
    // cap each way, equal input and output report lengths).
    static CollectionVerdict check(const HidCollectionCaps& caps);

    // Index 0..7 of usage when it is exactly one bit, else 8.
    static int single_bit_index(int usage);

    static int collection_bit(std::uint16_t usage);
    static int collection_mask(std::uint16_t product_id, std::uint16_t usage_page, std::uint16_t usage);
};

}  // namespace devio
