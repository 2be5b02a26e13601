/*
 * Converts between a GATT characteristic value and a 20-byte long report. In Fixed mode the value
 * follows the report id directly; in Variable mode an extra index byte comes first. The reverse
 * strips the same prefix.
 */
#include "sim/GattTavroLink.h"

#include "sim/TavroFrame.h"

namespace sim {

std::vector<std::uint8_t> GattTavroLink::reportFromValue(const std::vector<std::uint8_t>& value, GattIo io) {
    std::vector<std::uint8_t> report{TavroFrame::kLongId};
    if (io == GattIo::Variable) report.push_back(TavroFrame::kDirectIndex);
    report.insert(report.end(), value.begin(), value.end());
    report.resize(TavroFrame::kLongLength, 0);
    return report;
}

std::vector<std::uint8_t> GattTavroLink::valueFromReport(const std::vector<std::uint8_t>& report, GattIo io) {
    if (io == GattIo::Variable) {
        // A report of only the prefix bytes, or fewer, gives an empty value.
        if (report.size() <= 2) return {};
        return std::vector<std::uint8_t>(report.begin() + 2, report.end());
    }
    std::vector<std::uint8_t> padded = report;
    padded.resize(TavroFrame::kLongLength, 0);
    return std::vector<std::uint8_t>(padded.begin() + 1, padded.end());
}

}  // namespace sim
