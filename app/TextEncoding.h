#pragma once
// The byte encodings the updater writes besides UTF-8: UTF-16LE for the trace
// file, and text made safe for a terminal. The updater's strings are UTF-8;
// wide text and UTF-8 convert through devio::platform::WideText.

#include <string>
#include <string_view>

namespace r88app {

class TextEncoding {
public:
    // Characters beyond the BMP become surrogate pairs; bytes that are not
    // UTF-8 become U+FFFD.
    static std::string toUtf16Le(std::string_view utf8);
    // The longest start of utf8 that takes at most units UTF-16 code units,
    // cut between characters.
    static std::string leadingUtf16Units(std::string_view utf8, std::size_t units);
    // A device's or host's text made safe to print on a terminal: control
    // characters and bytes that are not UTF-8 become '?'.
    static std::string printable(std::string_view utf8);
};

}  // namespace r88app
