/*
 * Stateless rules over a collection's caps: check decides whether a collection is accepted, while
 * collection_bit and collection_mask give the report kinds a collection carries and those its
 * device offers.
 */
#include "devio/hardware/HidCollectionRules.h"

#include "devio/base/ConfigurationConstants.h"

namespace devio {

int HidCollectionRules::single_bit_index(int usage) {
    for (int index = 0; index < 8; ++index) {
        // Example: 1 gives 0 and 0x80 gives 7; 0, 3 or anything above 0x80 gives 8.
        if (usage == (1 << index)) return index;
    }
    return 8;
}

int HidCollectionRules::collection_bit(std::uint16_t usage) { return usage & 0xFF; }

int HidCollectionRules::collection_mask(std::uint16_t product_id, std::uint16_t usage_page, std::uint16_t usage) {
    // The product id test comes first and overrides the usage page entirely.
    if (product_id == kLongOnlyPid) return 2;
    if (usage_page == kUsagePageVendorKinds) return usage >> 8;
    if (usage_page == kUsagePageVendor && (usage == 1 || usage == 2)) return 3;
    return usage & 0xFF;
}

CollectionVerdict HidCollectionRules::check(const HidCollectionCaps& caps) {
    CollectionVerdict verdict;
    bool usage_ok = false;
    if (caps.usagePage == kUsagePageVendor) {
        usage_ok = caps.usage == 1 || caps.usage == 2;
    } else if (caps.usagePage == kUsagePageVendorKinds) {
        verdict.kinds_page = true;
        verdict.this_usage = caps.usage & 0xFF;
        // The low byte names this collection's kind and the high byte the kinds expected; example:
        // usage 0x0302 gives bit 2 inside mask 3 and is accepted, while 0x0104 is refused because
        // 1 & 4 is 0.
        verdict.expected = caps.usage >> 8;
        verdict.bit_index = single_bit_index(verdict.this_usage);
        usage_ok = verdict.bit_index != 8 && (verdict.expected & verdict.this_usage) != 0;
    } else {
        verdict.error = NotVendorUsagePage;
        verdict.reason = "Win32Device::open exit (false, not vendor usage page)";
        return verdict;
    }
    if (!usage_ok) {
        verdict.error = NotTvrCollection;
        verdict.reason = "Win32Device::open exit (false, not a tavro collection usage code)";
        return verdict;
    }
    // The kinds-page fields set above stay filled even when this shape check refuses the
    // collection.
    if (caps.numberOutputValueCaps + caps.numberOutputButtonCaps != 1 ||
        caps.numberInputValueCaps + caps.numberInputButtonCaps != 1) {
        verdict.error = NotTvrCollection;
        verdict.reason = "Win32Device::open exit (false, not just a single button or value cap)";
        return verdict;
    }
    if (caps.inputReportLength != caps.outputReportLength) {
        verdict.error = NotTvrCollection;
        verdict.reason = "Win32Device::open exit (false, mismatched input and output report sizes)";
        return verdict;
    }
    verdict.accepted = true;
    return verdict;
}

}  // namespace devio
