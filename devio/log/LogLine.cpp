/*
 * Builds a line into a fixed buffer while total_ tracks its uncut length. Writes past kMaxLength
 * are counted but dropped, so appendTo can tell whether to cut and mark() and rewind() stay exact
 * even past the cap.
 */
#include "devio/log/LogLine.h"

#include <algorithm>
#include <cstring>

namespace devio {

void LogLine::put(std::string_view text) {
    // n is 0 once the buffer is full, yet total_ still grows.
    const std::size_t n = std::min(text.size(), kMaxLength - stored_);
    std::memcpy(text_ + stored_, text.data(), n);
    stored_ += n;
    total_ += text.size();
}

void LogLine::putUnsigned(std::uint64_t value, int width) {
    constexpr int kDigits = 20;  // 2^64 has 20 decimal digits
    char digits[kDigits];
    int first = kDigits;
    do {
        digits[--first] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (first > 0 && kDigits - first < width) digits[--first] = '0';
    put(std::string_view(digits + first, static_cast<std::size_t>(kDigits - first)));
}

void LogLine::putSigned(int value, int width) {
    std::int64_t v = value;
    if (v < 0) {
        put('-');
        // v is 64-bit, so negating INT_MIN does not overflow.
        v = -v;
        // The sign takes one place of the width: value -5 with width 3 gives "-05".
        width = width > 0 ? width - 1 : 0;
    }
    putUnsigned(static_cast<std::uint64_t>(v), width);
}

void LogLine::rewind(std::size_t mark) {
    total_ = mark;
    stored_ = std::min(mark, kMaxLength);
}

void LogLine::appendTo(std::string& out) const {
    if (total_ <= kMaxLength) {
        out.append(text_, total_);
        return;
    }
    // A 1,100-character line becomes its first 1,020 characters and "...\n", 1,024 in all.
    out.append(text_, kMaxLength - 3);
    out.append("...\n");
}

}  // namespace devio
