/*
 * Converts between characteristic values and 20-byte protocol reports; both functions keep no
 * state and share only the fixed report length.
 */
#include "devio/hardware/GattReport.h"

#include <algorithm>

namespace devio {

namespace {
constexpr std::size_t kReportLength = 20;
constexpr std::size_t kShortValueMax = 7;
}  // namespace

GattInputReport gatt_input_report(const std::vector<Byte>& value, bool variable_length) {
    GattInputReport out;
    // Example: a 5-byte value starts with 0x10 and a 12-byte value with 0x11; only the value's own
    // length is tested, not the 0xFF added below.
    out.report.push_back(value.size() > kShortValueMax ? 0x11 : 0x10);
    if (variable_length) out.report.push_back(0xFF);
    out.report.insert(out.report.end(), value.begin(), value.end());
    // A value longer than a report is cut: the length never counts bytes the
    // report does not carry.
    out.length = static_cast<unsigned>(std::min(out.report.size(), kReportLength));
    out.report.resize(kReportLength, 0);
    return out;
}

std::vector<Byte> gatt_write_payload(std::vector<Byte>& report, bool fixed_length) {
    if (fixed_length) {
        if (report.size() < kReportLength) report.resize(kReportLength, 0);
        // Byte 0 is dropped and the copy stops at byte 20, so the value written is always 19
        // bytes, however long the report was.
        return std::vector<Byte>(report.begin() + 1, report.begin() + kReportLength);
    }
    if (report.size() <= 2) return {};
    std::vector<Byte> payload(report.begin() + 2, report.end());
    while (payload.size() > 1 && payload.back() == 0) payload.pop_back();
    return payload;
}

}  // namespace devio
