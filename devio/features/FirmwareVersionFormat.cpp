/*
 * Turns BCD-coded firmware version and build words into text. bcdCorrected first forces each word
 * into valid BCD, and hexText prints its four nibbles. formatted then splits the version into
 * major and minor, strips leading zeros with decimal, and joins them with the build using dots.
 */
#include "devio/features/FirmwareVersionFormat.h"

#include <algorithm>

namespace devio {

std::string FirmwareVersionFormat::hexText(std::uint16_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(4, '0');
    // Fills digits from the right, lowest nibble first: 0x2701 gives "2701".
    for (int k = 3; k >= 0; --k) {
        text[static_cast<std::size_t>(k)] = kDigits[value & 0x0F];
        value = static_cast<std::uint16_t>(value >> 4);
    }
    return text;
}

std::uint16_t FirmwareVersionFormat::bcdCorrected(std::uint16_t value) {
    bool bcd = true;
    // A word is kept only if all four nibbles are below 10.
    for (int shift = 0; shift < 16; shift += 4) bcd = bcd && ((value >> shift) & 0x0F) < 10;
    if (bcd) return value;
    // For example, 0x1A2B (6699) becomes 0x6699, and 0xFFFF (65535) clamps to 9999 and becomes
    // 0x9999.
    unsigned binary = std::min<unsigned>(value, 9999);
    std::uint16_t encoded = 0;
    for (int shift = 0; shift < 16; shift += 4) {
        encoded = static_cast<std::uint16_t>(encoded | (binary % 10) << shift);
        binary /= 10;
    }
    return encoded;
}

std::string FirmwareVersionFormat::decimal(const std::string& digits) {
    const auto first = digits.find_first_not_of('0');
    // "0007" gives "7", and an all-zero run gives "0" instead of an empty string.
    return first == std::string::npos ? "0" : digits.substr(first);
}

std::string FirmwareVersionFormat::formatted(const std::string& prefix, std::uint16_t bcdVersion,
                                             std::uint16_t bcdBuild) {
    const std::string version = hexText(bcdCorrected(bcdVersion));
    const std::string build = hexText(bcdCorrected(bcdBuild));
    // Major is the top two digits and minor the next two: "2701" splits into "27" and "01".
    std::string major = version.substr(0, 2);
    const std::string minor = version.substr(2, 2);
    // The check is short-circuited on size, so prefixes under three characters are never indexed
    // past their end.
    const bool special = prefix.size() >= 3 && prefix[0] == 'U' &&
                         (prefix[1] == ' ' || (prefix[1] >= '0' && prefix[1] <= '9')) && prefix[2] == ' ';
    // The third character is a space by the test above, so only the second can add a digit.
    if (special && prefix[1] != ' ') major.insert(major.begin(), prefix[1]);
    return decimal(major) + "." + decimal(minor) + "." + decimal(build);
}

}  // namespace devio
