/*
 * Keeps ids ordered; add overwrites a repeated id's length.
 */
#include "devio/hardware/HidReportIdMap.h"

namespace devio {

void HidReportIdMap::add(std::uint8_t report_id, std::uint16_t length) { lengths_[report_id] = length; }

std::size_t HidReportIdMap::choose(std::vector<Byte>& report, std::size_t fallback) const {
    for (const auto& [id, length] : lengths_) {
        // The first fitting id in id order wins, not the shortest; example: {0x10: 7, 0x11: 20}
        // with a 10-byte report picks 0x11 and returns 20.
        if (length >= report.size()) {
            report[0] = id;
            return length;
        }
    }
    return fallback;
}

}  // namespace devio
