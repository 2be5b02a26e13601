#pragma once
// The byte encodings the updater writes besides UTF-8: UTF-16LE for the trace
// file, and text made safe for a terminal. Wide text and UTF-8 convert through
// devio::platform::WideText.

#include <string>
#include <string_view>

namespace r88app {

class TextEncoding {
public:
    // Characters beyond the BMP become surrogate pairs. Invalid code points
    // become U+FFFD.
    static std::string toUtf16Le(std::wstring_view text);
    // A device's or host's text made safe to print on a terminal: control
    // characters and bytes that are not UTF-8 become '?'.
    static std::string printable(std::string_view utf8);
};

}  // namespace r88app
