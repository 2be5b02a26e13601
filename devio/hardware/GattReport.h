#pragma once
// The mapping between protocol reports and the value of the maker's GATT
// input/output characteristic. The fixed-length form carries a long report
// without its report id; the variable-length form carries the bytes from the
// feature index on, with the device index implied (0xFF).

#include <cstddef>
#include <vector>

#include "devio/base/Byte.h"

namespace devio {

struct GattInputReport {
    std::vector<Byte> report;  // cut or padded to 20 bytes
    unsigned length = 0;       // before padding; at most 20 (a longer value is cut)
};

// A notified value as the 20-byte input report the protocol device expects.
GattInputReport gatt_input_report(const std::vector<Byte>& value, bool variable_length);

// The characteristic value for an output report (report id first). For the
// fixed-length form the report is first zero-padded to 20 bytes in place.
std::vector<Byte> gatt_write_payload(std::vector<Byte>& report, bool fixed_length);

}  // namespace devio
