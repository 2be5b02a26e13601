/*
 * Text helpers that each parse or format one string without state; every parse goes through
 * parse_hex, so a malformed field yields nullopt or an all-zero id rather than a partial value.
 */
#include "devio/hardware/GattText.h"

#include <cctype>
#include <charconv>

namespace devio::gatttext {

namespace {

constexpr std::string_view kBaseUuidTail = "-0000-1000-8000-00805f9b34fb";

// Empty text is refused here, so parse_hex never reports zero for an empty field; signs, spaces
// and a 0x prefix fail as well.
bool all_hex(std::string_view text) {
    for (const char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
    }
    return !text.empty();
}

std::optional<std::uint32_t> parse_hex(std::string_view text) {
    if (!all_hex(text)) return std::nullopt;
    std::uint32_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    // Nine or more significant digits overflow the 32-bit value and end here as nullopt.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return v;
}

}  // namespace

std::string flags(const GattCharacteristicFlags& f) {
    std::string out;
    if (f.broadcastable) out += "B ";
    if (f.readable) out += "R ";
    if (f.writable) out += "W ";
    if (f.writableWithoutResponse) out += "WWR ";
    if (f.signedWritable) out += "SW ";
    if (f.notifiable) out += "N ";
    if (f.indicatable) out += "I ";
    if (f.extendedProperties) out += "E ";
    return out;
}

std::optional<std::uint32_t> short_uuid(std::string_view uuid) {
    // The tail comparison is exact and case-sensitive; example:
    // 0000180f-0000-1000-8000-00805f9b34fb gives 0x180F.
    if (uuid.size() != 36 || uuid.substr(8) != kBaseUuidTail) return std::nullopt;
    return parse_hex(uuid.substr(0, 8));
}

std::string hex(const std::vector<Byte>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const Byte b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out;
}

InterfaceClassId interface_class(std::string_view uuid) {
    InterfaceClassId out{};
    std::size_t k = 0;
    // Dashes are skipped wherever they stand; a lone trailing digit, a pair that is not hex or
    // more pairs than the id holds returns all zero.
    for (std::size_t i = 0; i < uuid.size();) {
        if (uuid[i] == '-') {
            ++i;
            continue;
        }
        const auto byte = i + 1 < uuid.size() ? parse_hex(uuid.substr(i, 2)) : std::nullopt;
        if (!byte || k == out.size()) return InterfaceClassId{};
        out[k++] = static_cast<std::uint8_t>(*byte);
        i += 2;
    }
    // Too few pairs also returns all zero, so only a completely filled id is ever returned.
    return k == out.size() ? out : InterfaceClassId{};
}

std::optional<ModaliasIds> modalias_ids(std::string_view modalias) {
    const auto colon = modalias.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view ids = modalias.substr(colon + 1);
    // Only the first colon counts; example: bluetooth:v1209p0001d0100 gives vendor 1209, product
    // 0001 and product_id 1, and anything after the product digits is ignored.
    if (ids.size() < 10 || ids[0] != 'v' || ids[5] != 'p') return std::nullopt;
    const auto vendor = parse_hex(ids.substr(1, 4));
    const auto product = parse_hex(ids.substr(6, 4));
    if (!vendor || !product) return std::nullopt;
    ModaliasIds out;
    out.vendor = std::string(ids.substr(1, 4));
    out.product = std::string(ids.substr(6, 4));
    out.product_id = static_cast<std::uint16_t>(*product);
    return out;
}

}  // namespace devio::gatttext
