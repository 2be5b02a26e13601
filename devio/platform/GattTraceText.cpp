/*
 * Converts GATT characteristic flags, descriptor types and write kinds to and from the words of a
 * trace. Both flag directions walk one table, so kFlags fixes the order in which names are written
 * and the set of names accepted when reading.
 */
#include "devio/platform/GattTraceText.h"

#include <array>

namespace devio {

namespace {

struct FlagName {
    bool GattCharacteristicFlags::*flag;
    const char* name;
};

// Names are written in this order; reading accepts them in any order, since each name is looked up
// in the whole table.
constexpr std::array<FlagName, 8> kFlags{{{&GattCharacteristicFlags::broadcastable, "broadcast"},
                                          {&GattCharacteristicFlags::readable, "read"},
                                          {&GattCharacteristicFlags::writable, "write"},
                                          {&GattCharacteristicFlags::writableWithoutResponse, "write-without-response"},
                                          {&GattCharacteristicFlags::signedWritable, "authenticated-signed-writes"},
                                          {&GattCharacteristicFlags::notifiable, "notify"},
                                          {&GattCharacteristicFlags::indicatable, "indicate"},
                                          {&GattCharacteristicFlags::extendedProperties, "extended-properties"}}};

// Sets the flag called name; false for an unknown or empty name, or one already set, so
// "read,read" and "read,,write" are both rejected.
bool setFlag(GattCharacteristicFlags& flags, std::string_view name) {
    for (const auto& f : kFlags) {
        if (name != f.name) continue;
        if (flags.*f.flag) return false;  // named twice
        flags.*f.flag = true;
        return true;
    }
    return false;
}

}  // namespace

std::string GattTraceText::flags(const GattCharacteristicFlags& flags) {
    std::string out;
    for (const auto& f : kFlags) {
        if (!(flags.*f.flag)) continue;
        if (!out.empty()) out += ',';
        out += f.name;
    }
    // An empty set is written as "-" so the field is never empty; the parser maps "-" back to no
    // flags.
    return out.empty() ? "-" : out;
}

std::optional<GattCharacteristicFlags> GattTraceText::flags(std::string_view text) {
    GattCharacteristicFlags out;
    if (text == "-") return out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // When no comma is left, comma is npos and comma - start wraps to a huge length, so substr
        // takes the rest of the text; "read,notify" yields "read", then "notify".
        if (!setFlag(out, text.substr(start, comma - start))) return std::nullopt;
        if (comma == std::string_view::npos) return out;
        start = comma + 1;
    }
}

const char* GattTraceText::descriptorType(GattDescriptorType type) {
    // Every type other than ClientConfiguration is written as "other", so Other and any unnamed
    // value read back as Other.
    return type == GattDescriptorType::ClientConfiguration ? "client-configuration" : "other";
}

std::optional<GattDescriptorType> GattTraceText::descriptorType(std::string_view name) {
    if (name == "client-configuration") return GattDescriptorType::ClientConfiguration;
    if (name == "other") return GattDescriptorType::Other;
    return std::nullopt;
}

const char* GattTraceText::writeKind(GattWriteKind kind) {
    return kind == GattWriteKind::WithResponse ? "with-response" : "without-response";
}

std::optional<GattWriteKind> GattTraceText::writeKind(std::string_view name) {
    if (name == "with-response") return GattWriteKind::WithResponse;
    if (name == "without-response") return GattWriteKind::WithoutResponse;
    return std::nullopt;
}

}  // namespace devio
