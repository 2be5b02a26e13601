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
};

}  // namespace r88app
