/*
 * Encodes and decodes the words of a trace, so that what one side writes the other can read back.
 * Texts are escaped into single tokens, bytes become two-digit hex, and statuses and caps steps
 * use fixed name tables in both directions. Numbers are parsed strictly: the whole token in one
 * base, with an upper bound.
 */
#include "devio/platform/HidTraceText.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace devio {

namespace {

// The writer always emits lowercase digits, while `hexDigit` accepts either case on input.
constexpr char kHex[] = "0123456789abcdef";

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct StatusName {
    HidIoStatus status;
    const char* name;
};

constexpr std::array<StatusName, 7> kStatuses{{{HidIoStatus::Ok, "ok"},
                                               {HidIoStatus::Stopped, "stopped"},
                                               {HidIoStatus::Timeout, "timeout"},
                                               {HidIoStatus::Gone, "gone"},
                                               {HidIoStatus::Closed, "closed"},
                                               {HidIoStatus::TransferFailed, "transfer-failed"},
                                               {HidIoStatus::Error, "error"}}};

struct StepName {
    HidCapsStep step;
    const char* name;
};

constexpr std::array<StepName, 5> kSteps{{{HidCapsStep::None, "none"},
                                          {HidCapsStep::PreparsedData, "preparsed-data"},
                                          {HidCapsStep::Caps, "caps"},
                                          {HidCapsStep::OutputValueCaps, "output-value-caps"},
                                          {HidCapsStep::OutputButtonCaps, "output-button-caps"}}};

}  // namespace

std::string HidTraceText::token(std::string_view text) {
    if (text.empty()) return "-";
    // Escaping "-" keeps it apart from the empty text, which is written as a bare "-".
    if (text == "-") return "%2d";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Space, control bytes, DEL, bytes above 0x7f and '%' itself are escaped. For example, "a
        // b" becomes "a%20b" and "%" becomes "%25".
        if (b <= 0x20 || b >= 0x7f || c == '%') {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0x0f];
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> HidTraceText::untoken(std::string_view token) {
    // An empty token is rejected, because the writer never produces one.
    if (token.empty()) return std::nullopt;
    if (token == "-") return std::string();
    std::string out;
    for (std::size_t i = 0; i < token.size(); ++i) {
        const char c = token[i];
        if (c != '%') {
            out += c;
            continue;
        }
        // A '%' needs two more characters after it. "%2d" (size 3, i=0) passes and decodes to "-",
        // while a trailing "%2" fails.
        if (i + 2 >= token.size()) return std::nullopt;
        const int hi = hexDigit(token[i + 1]);
        const int lo = hexDigit(token[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>((hi << 4) | lo);
        i += 2;
    }
    return out;
}

std::string HidTraceText::bytes(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const std::uint8_t b : bytes) {
        // A space goes before every byte except the first, so {0x10, 0xff, 0x00} gives "10 ff 00"
        // and an empty vector gives "".
        if (!out.empty()) out += ' ';
        out += kHex[b >> 4];
        out += kHex[b & 0x0f];
    }
    return out;
}

std::optional<std::uint8_t> HidTraceText::byte(std::string_view token) {
    // The token must be exactly two hex digits: "0a" gives 10, while "a" or "00a" gives nothing.
    if (token.size() != 2) return std::nullopt;
    const int hi = hexDigit(token[0]);
    const int lo = hexDigit(token[1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    return static_cast<std::uint8_t>((hi << 4) | lo);
}

const char* HidTraceText::statusName(HidIoStatus status) {
    for (const auto& s : kStatuses) {
        if (s.status == status) return s.name;
    }
    // A status missing from the table is written as "error".
    return "error";
}

std::optional<HidIoStatus> HidTraceText::status(std::string_view name) {
    for (const auto& s : kStatuses) {
        if (name == s.name) return s.status;
    }
    return std::nullopt;
}

std::string HidTraceText::outcome(HidIoStatus status, HostError error) {
    std::string out = statusName(status);
    // An error of 0 is left out: Timeout with 110 gives "timeout/110", while Ok with 0 gives "ok".
    if (error != 0) out += "/" + std::to_string(error);
    return out;
}

const char* HidTraceText::capsStepName(HidCapsStep step) {
    for (const auto& s : kSteps) {
        if (s.step == step) return s.name;
    }
    // A step missing from the table is written as "caps".
    return "caps";
}

std::optional<HidCapsStep> HidTraceText::capsStep(std::string_view name) {
    for (const auto& s : kSteps) {
        if (name == s.name) return s.step;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> HidTraceText::number(std::string_view token, int base, std::uint64_t max) {
    // Twenty characters is enough for any uint64 value in base 10; longer tokens are refused
    // before parsing.
    if (token.empty() || token.size() > 20) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value, base);
    // `from_chars` rejects a sign, a "0x" prefix and values too large for 64 bits. Trailing
    // characters and values above `max` also fail. For example, "ff" in base 16 with max 255 gives
    // 255, while "100" gives 256 and is rejected.
    if (error != std::errc() || end != token.data() + token.size() || value > max) return std::nullopt;
    return value;
}

}  // namespace devio
