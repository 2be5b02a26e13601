/*
 * Maps host texts to short names for a trace and remembers each mapping, so one reducer gives the
 * same text the same result on every call. `shorten` cuts a sysfs path down to its last parts
 * under `kReducedPrefix`. `reduce` caches that result in `reduced_` and records each name it hands
 * out in `taken_` to keep distinct inputs apart.
 */
#include "devio/platform/HidTracePathReducer.h"

#include <vector>

namespace devio {

std::string HidTracePathReducer::shorten(std::string_view text) {
    // Texts outside sysfs, such as "/dev/hidraw3", come back unchanged.
    if (text.substr(0, kSysfsPrefix.size()) != kSysfsPrefix) return std::string(text);
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Splits on '/' and drops the empty pieces that leading or doubled slashes leave.
    while (start <= text.size()) {
        const std::size_t slash = text.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? text.size() : slash;
        if (end > start) parts.push_back(text.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    // A hidraw node keeps its HID device ("bus:vendor:product.counter"), so
    // the trace still tells device instances apart; anything else its name.
    const bool hidraw = parts.size() >= 3 && parts[parts.size() - 2] == "hidraw";
    // For "/sys/a/0003:1209:0001.0007/hidraw/hidraw3" the second-to-last part is "hidraw", so
    // three parts are kept.
    const std::size_t keep = std::min<std::size_t>(hidraw ? 3 : 1, parts.size());
    std::string out(kReducedPrefix);
    for (std::size_t i = parts.size() - keep; i < parts.size(); ++i) {
        if (i != parts.size() - keep) out += '/';
        out += parts[i];
    }
    return out;
}

std::string HidTracePathReducer::reduce(std::string_view text) {
    // A text seen before returns its earlier result without using up another suffix.
    if (const auto found = reduced_.find(text); found != reduced_.end()) return found->second;
    const std::string base = shorten(text);
    std::string candidate = base;
    // If the base name is taken, "#2", "#3", ... are tried in turn.
    for (unsigned n = 2; taken_.count(candidate) != 0; ++n) candidate = base + "#" + std::to_string(n);
    taken_.insert(candidate);
    reduced_.emplace(std::string(text), candidate);
    return candidate;
}

}  // namespace devio
