/*
 * Looks for the TracerPid field at the start of a line in /proc status text. It reports a tracer
 * when the value is only digits, not all zeros, and ends its line.
 */
#include "devio/platform/TracerPid.h"

namespace devio::platform {

bool TracerPid::attached(std::string_view statusText) {
    constexpr std::string_view kField = "TracerPid:";
    std::size_t at = 0;
    // The field starts a line.
    while ((at = statusText.find(kField, at)) != std::string_view::npos && at != 0 && statusText[at - 1] != '\n') {
        at += kField.size();
    }
    if (at == std::string_view::npos) return false;
    std::size_t i = at + kField.size();
    while (i < statusText.size() && (statusText[i] == ' ' || statusText[i] == '\t')) ++i;
    bool digits = false;
    bool nonZero = false;
    for (; i < statusText.size() && statusText[i] >= '0' && statusText[i] <= '9'; ++i) {
        digits = true;
        nonZero = nonZero || statusText[i] != '0';
    }
    // For example, "TracerPid:\t0" and "TracerPid:\t12 x" both say no.
    const bool ended = i == statusText.size() || statusText[i] == '\n';
    return digits && ended && nonZero;
}

}  // namespace devio::platform
