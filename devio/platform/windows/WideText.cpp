/*
 * Converts between UTF-8 and UTF-16 with the Windows code-page calls, each in two passes: measure,
 * then fill.
 */
#include "devio/platform/windows/WideText.h"

#include <windows.h>

namespace devio::platform {

std::wstring WideText::fromUtf8(std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    // With no buffer, the call returns the length needed; the explicit size means no terminator is
    // counted or written.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    // A failed conversion gives an empty string, which looks the same as empty input.
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string WideText::toUtf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    // The reverse direction follows the same rule: a failed conversion yields an empty string.
    if (length <= 0) return {};
    std::string narrow(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

}  // namespace devio::platform
