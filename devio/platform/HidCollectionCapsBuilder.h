#pragma once
// Derives the capabilities of a top-level collection from its parsed tree,
// the way the host's HID parser reports them: report lengths count one byte
// for the report id (present or not), data items become button caps (arrays
// and one-bit variables) or value caps, constant padding becomes neither.

#include <cstdint>
#include <map>
#include <vector>

#include "devio/platform/HidCollectionTree.h"
#include "devio/platform/HidTypes.h"

namespace devio {

class HidCollectionCapsBuilder {
public:
    static HidCollectionCaps build(const HidCollectionNode& topLevel);
    static std::vector<HidCollectionCaps> buildAll(const HidReportDescriptor& descriptor);

    // Length of each report of one kind inside the collection, by report id,
    // including the id byte.
    static std::map<std::uint8_t, std::uint16_t> reportLengths(const HidCollectionNode& topLevel,
                                                               HidReportKind kind);
};

}  // namespace devio
