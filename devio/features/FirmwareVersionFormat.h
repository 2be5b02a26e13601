#pragma once
// Text forms of the firmware versions that feature 0x0003 reports: the
// hexadecimal text of a BCD word, the correction of words that are not BCD,
// and the "major.minor.build" form the updater compares.

#include <cstdint>
#include <string>

namespace devio {

class FirmwareVersionFormat {
public:
    // Four upper-case hexadecimal digits.
    static std::string hexText(std::uint16_t value);
    // A word whose four nibbles are all decimal digits is kept; any other is
    // read as a binary number, clamped to 9999 and re-encoded as BCD.
    static std::uint16_t bcdCorrected(std::uint16_t value);
    // Prefix "U" + (space or digit) + space moves its second character in
    // front of the major number: "U1 " with 0x2701 / 0x0007 gives "127.1.7".
    static std::string formatted(const std::string& prefix, std::uint16_t bcdVersion, std::uint16_t bcdBuild);

private:
    // Decimal value of a run of decimal digits, without leading zeros.
    static std::string decimal(const std::string& digits);
};

}  // namespace devio
