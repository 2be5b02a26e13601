#pragma once
// The tree's one converter between UTF-8 (the library's and the updater's
// strings) and wide text (UTF-16 on Windows, UTF-32 elsewhere): the Windows
// API, the dialog's texts and the command line arrive wide.

#include <string>
#include <string_view>

namespace devio::platform {

class WideText {
public:
    // Invalid UTF-8 bytes are kept as U+DC80..U+DCFF so that a path with
    // arbitrary bytes survives the round trip fromUtf8 -> toUtf8 unchanged.
    static std::wstring fromUtf8(std::string_view text);
    // Other unpaired surrogates and values past U+10FFFF become U+FFFD.
    static std::string toUtf8(std::wstring_view text);
    // Reads one code point; on 16-bit wchar_t hosts surrogate pairs are joined.
    static char32_t next(std::wstring_view text, std::size_t& i);
};

}  // namespace devio::platform
