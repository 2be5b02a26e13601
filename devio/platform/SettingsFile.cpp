/*
 * Reads and writes the text form of a settings key's values: a header line, one "d" or "s" line
 * per value, and an "end <count> <8 hex digits>" line whose checksum is the CRC-32 of every byte
 * before it. Names and strings are quoted, with unusual bytes escaped as %XX. values_ keeps the
 * values in file order, while index_ maps each ASCII-case-folded name to its position. This makes
 * lookups ignore case and lets parse reject a name that appears twice. parse rebuilds both members
 * from bytes, and serialise writes them back in the same order.
 */
#include "devio/platform/SettingsFile.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace devio::platform {

namespace {

constexpr std::string_view kHeader = "brisvale-settings 1\n";
constexpr std::string_view kEnd = "end ";

// The common reflected CRC-32 (polynomial 0xEDB88320, start and final value all ones). 0u - (crc &
// 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is xored in only
// in that case.
std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Printable ASCII is kept except '"' and '%', which would clash with the closing quote and the
// escape sign.
bool keptRaw(unsigned char c) { return c >= 0x20 && c <= 0x7E && c != '"' && c != '%'; }

// Escapes use upper-case hex; for example, a tab (0x09) becomes %09 and a '"' becomes %22.
void appendQuoted(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '"';
    for (unsigned char c : text) {
        if (keptRaw(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    out += '"';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads one quoted field at the start of line and removes it from line.
std::optional<std::string> takeQuoted(std::string_view& line) {
    if (line.empty() || line.front() != '"') return std::nullopt;
    std::string text;
    std::size_t i = 1;
    while (i < line.size() && line[i] != '"') {
        const char c = line[i];
        if (c == '%') {
            // The escape needs two digits plus room for a closing quote after them, so a line that
            // ends inside an escape fails.
            if (i + 2 >= line.size()) return std::nullopt;
            const int high = hexDigit(line[i + 1]);
            const int low = hexDigit(line[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            text += static_cast<char>(high * 16 + low);
            i += 3;
        } else if (keptRaw(static_cast<unsigned char>(c))) {
            text += c;
            ++i;
        } else {
            return std::nullopt;
        }
    }
    // The closing quote is missing.
    if (i >= line.size()) return std::nullopt;
    line.remove_prefix(i + 1);
    return text;
}

template <typename Number>
std::optional<Number> takeNumber(std::string_view text, int base) {
    Number number{};
    // Signs are rejected outright. Requiring the whole text to be consumed rejects trailing spaces
    // or junk, and an out-of-range value fails through error.
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return number;
}

bool fail(std::string* problem, const char* why) {
    if (problem != nullptr) *problem = why;
    return false;
}

bool parseValueLine(std::string_view line, SettingsFile::Value& value) {
    // The expected line is the kind letter, a space, the quoted name, a space, then the value.
    if (line.size() < 2 || line[1] != ' ') return false;
    const char kind = line[0];
    line.remove_prefix(2);
    auto name = takeQuoted(line);
    if (!name || line.empty() || line.front() != ' ') return false;
    line.remove_prefix(1);
    value.name = std::move(*name);
    if (kind == 'd') {
        const auto number = takeNumber<std::uint32_t>(line, 10);
        if (!number) return false;
        value.type = SettingsFile::Type::Dword;
        value.dword = *number;
        return true;
    }
    if (kind == 's') {
        auto text = takeQuoted(line);
        if (!text || !line.empty()) return false;
        value.type = SettingsFile::Type::String;
        value.text = std::move(*text);
        return true;
    }
    return false;
}

}  // namespace

std::optional<SettingsFile> SettingsFile::parse(std::string_view bytes, std::string* problem) {
    if (bytes.substr(0, kHeader.size()) != kHeader) {
        fail(problem, "unknown header");
        return std::nullopt;
    }
    // bytes cannot be empty here, since the header check has already passed.
    if (bytes.back() != '\n') {
        fail(problem, "truncated");
        return std::nullopt;
    }
    // Searching from size-2 skips the final newline and finds the one ending the line before it.
    // If there is none, npos+1 wraps to 0; with only the header, endStart is 0 and fails the check
    // below as truncated.
    const std::size_t endStart = bytes.rfind('\n', bytes.size() - 2) + 1;
    std::string_view endLine = bytes.substr(endStart, bytes.size() - endStart - 1);
    if (endStart < kHeader.size() || endLine.substr(0, kEnd.size()) != kEnd) {
        fail(problem, "truncated");
        return std::nullopt;
    }
    endLine.remove_prefix(kEnd.size());
    const std::size_t space = endLine.find(' ');
    const auto count = takeNumber<std::size_t>(endLine.substr(0, space), 10);
    // The checksum must be exactly eight hex digits after a single space; without a space the
    // checksum is left empty.
    const auto checksum = space == std::string_view::npos || endLine.size() - space - 1 != 8
                              ? std::nullopt
                              : takeNumber<std::uint32_t>(endLine.substr(space + 1), 16);
    if (!count || !checksum || *checksum != crc32(bytes.substr(0, endStart))) {
        fail(problem, "checksum mismatch");
        return std::nullopt;
    }

    SettingsFile file;
    // The body is the value lines only. Each one ends in '\n', because endStart directly follows a
    // newline, so the find below always succeeds.
    std::string_view body = bytes.substr(kHeader.size(), endStart - kHeader.size());
    while (!body.empty()) {
        const std::size_t newline = body.find('\n');
        Value value;
        if (!parseValueLine(body.substr(0, newline), value) ||
            !file.index_.emplace(folded(value.name), file.values_.size()).second) {
            fail(problem, "bad value line");
            return std::nullopt;
        }
        file.values_.push_back(std::move(value));
        body.remove_prefix(newline + 1);
    }
    // The count guards against whole lines that are missing or extra but still pass the checksum.
    if (file.values_.size() != *count) {
        fail(problem, "value count mismatch");
        return std::nullopt;
    }
    return file;
}

std::string SettingsFile::serialise() const {
    std::string out(kHeader);
    for (const Value& value : values_) {
        out += value.type == Type::Dword ? "d " : "s ";
        appendQuoted(out, value.name);
        out += ' ';
        if (value.type == Type::Dword) {
            out += std::to_string(value.dword);
        } else {
            appendQuoted(out, value.text);
        }
        out += '\n';
    }
    std::array<char, 32> end{};
    std::snprintf(end.data(), end.size(), "end %zu %08x\n", values_.size(),
                  static_cast<unsigned>(crc32(out)));
    out += end.data();
    return out;
}

std::string SettingsFile::folded(std::string_view name) {
    std::string key(name);
    // Only A to Z change, and every other byte stays as it is, so non-ASCII names compare byte for
    // byte.
    for (char& c : key) c = lowerAscii(c);
    return key;
}

const SettingsFile::Value* SettingsFile::find(std::string_view name) const {
    const auto found = index_.find(folded(name));
    return found == index_.end() ? nullptr : &values_[found->second];
}

SettingsFile::Value& SettingsFile::slot(std::string_view name) {
    // An existing entry under the folded name is returned as it is, keeping its first spelling. A
    // new name is appended, and the index holds its position in values_.
    const auto [at, added] = index_.emplace(folded(name), values_.size());
    if (!added) return values_[at->second];
    Value& value = values_.emplace_back();
    value.name = std::string(name);
    return value;
}

void SettingsFile::setDword(std::string_view name, std::uint32_t value) {
    Value& target = slot(name);
    target.type = Type::Dword;
    target.dword = value;
    // The other field is cleared, so a value that changes type carries no stale data into find or
    // serialise.
    target.text.clear();
}

void SettingsFile::setString(std::string_view name, std::string_view value) {
    Value& target = slot(name);
    target.type = Type::String;
    target.dword = 0;
    target.text = std::string(value);
}

}  // namespace devio::platform
