#pragma once
// One line of the log file, built in place without printf: the log thread
// writes every record through it. A line longer than kMaxLength characters
// keeps its first kMaxLength - 3 and ends in "..." and the line feed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace devio {

class LogLine {
public:
    static constexpr std::size_t kMaxLength = 1023;

    void put(char c) {
        if (stored_ < kMaxLength) text_[stored_++] = c;
        ++total_;
    }
    void put(std::string_view text);
    // value in decimal, zero-padded to width digits (at most 20).
    void putUnsigned(std::uint64_t value, int width);
    // As printf's "%0<width>d" (the sign counts in the width); width 0 is "%d".
    void putSigned(int value, int width);

    // Everything put so far, for rewinding to it: the common start of a record's lines.
    std::size_t mark() const { return total_; }
    void rewind(std::size_t mark);

    // Appends the line, cut if it is too long.
    void appendTo(std::string& out) const;

private:
    char text_[kMaxLength];
    std::size_t stored_ = 0;  // at most kMaxLength
    std::size_t total_ = 0;   // what the line would be without the cut
};

}  // namespace devio
