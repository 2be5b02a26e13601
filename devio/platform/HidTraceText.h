#pragma once
// The words of a HID trace (see HidTrace.h): texts as single tokens, bytes as
// hexadecimal, I/O statuses by name. Shared by the writer and the parser so
// that what one writes the other reads back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devio/platform/HidTypes.h"

namespace devio {

class HidTraceText {
public:
    // A text as one token: bytes outside printable ASCII, and '%', become
    // %XX; the empty text is "-" (and a text "-" is "%2d").
    static std::string token(std::string_view text);
    static std::optional<std::string> untoken(std::string_view token);

    // "10 ff 00" / from space-separated tokens of two hex digits.
    static std::string bytes(const std::vector<std::uint8_t>& bytes);
    static std::optional<std::uint8_t> byte(std::string_view token);

    // "ok", "gone", "transfer-failed", ...
    static const char* statusName(HidIoStatus status);
    static std::optional<HidIoStatus> status(std::string_view name);
    // "ok" or "<status>/<errno>" when the host gave an error number.
    static std::string outcome(HidIoStatus status, HostError error);

    static const char* capsStepName(HidCapsStep step);
    static std::optional<HidCapsStep> capsStep(std::string_view name);

    // Unsigned numbers in a fixed base, the whole token, no sign.
    static std::optional<std::uint64_t> number(std::string_view token, int base, std::uint64_t max);
};

}  // namespace devio
