#pragma once
// Conversions between the updater's wide texts and the byte encodings it
// meets: UTF-16LE for the trace file, UTF-8 for file-system paths and the
// settings store.

#include <string>
#include <string_view>

namespace r88app {

class TextEncoding {
public:
    // Characters beyond the BMP become surrogate pairs. Invalid code points
    // become U+FFFD.
    static std::string toUtf16Le(std::wstring_view text);

    // Invalid UTF-8 bytes are kept as U+DC80..U+DCFF so that a path with
    // arbitrary bytes survives the round trip fromUtf8 -> toUtf8 unchanged.
    static std::wstring fromUtf8(std::string_view bytes);
    static std::string toUtf8(std::wstring_view text);

    // A device's or host's text made safe to print on a terminal: control
    // characters and bytes that are not UTF-8 become '?'.
    static std::string printable(std::string_view utf8);
};

}  // namespace r88app
