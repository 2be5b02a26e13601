#pragma once
// Output report ids of an open HID node with the length of each. A report
// goes out under the smallest id whose report is long enough for it and is
// padded to that report's length.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "devio/base/Byte.h"

namespace devio {

class HidReportIdMap {
public:
    void add(std::uint8_t report_id, std::uint16_t length);
    void clear() { lengths_.clear(); }
    bool empty() const { return lengths_.empty(); }
    const std::map<std::uint8_t, std::uint16_t>& entries() const { return lengths_; }

    // Writes the chosen id into byte 0 (left alone when no id fits) and
    // returns the length the report must be padded to: the chosen id's
    // length, else fallback. report must not be empty.
    std::size_t choose(std::vector<Byte>& report, std::size_t fallback) const;

private:
    std::map<std::uint8_t, std::uint16_t> lengths_;
};

}  // namespace devio
