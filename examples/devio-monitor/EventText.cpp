/*
 * Formats masked hex numbers and control lists into pieces of the monitor's lines.
 */
#include "examples/devio-monitor/EventText.h"

#include <cstdio>

namespace devio_monitor {

std::string EventText::hex4(unsigned value) {
    char text[8];
    // The mask keeps the text at six characters plus terminator, within the buffer; 0x11B04 prints
    // 0x1B04.
    std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFFu);
    return text;
}

std::string EventText::hex2(unsigned value) {
    char text[6];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
    return text;
}

std::string EventText::controls(const std::vector<unsigned int>& controls) {
    std::string out;
    for (const unsigned c : controls) {
        // Zero entries are skipped, not printed.
        if (c == 0) continue;
        if (!out.empty()) out += " ";
        out += hex4(c);
    }
    return out.empty() ? "none" : out;
}

}  // namespace devio_monitor
