#pragma once
// Reads the minor and build numbers out of the mouse's formatted firmware
// version ("127.1.7") for the comparison with the package's version 1.7.

#include <cstdint>
#include <optional>
#include <string_view>

namespace r88app {

struct FirmwareVersionNumbers {
    std::uint16_t minor = 0;
    std::uint16_t build = 0;
    // minor * 65536 + build
    std::uint32_t value() const { return (std::uint32_t{minor} << 16) | build; }
};

class FirmwareVersionText {
public:
    // The package's firmware, version 1.7.
    static constexpr std::uint32_t kPackageVersionValue = 0x00010007;

    // nullopt when the text has fewer than two dots. A four-character build
    // part whose first or second character is '9' loses its first two characters.
    static std::optional<FirmwareVersionNumbers> parse(std::string_view text);

    // Leading blanks, an optional sign and the leading digits; 0 without digits.
    static long leadingNumber(std::string_view text);
};

}  // namespace r88app
