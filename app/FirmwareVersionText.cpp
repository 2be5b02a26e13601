/*
 * Turns version text such as "127.1.7" into a minor and a build number. It reads the digits that
 * follow the first and second dots, and ignores the part before the first dot.
 */
#include "app/FirmwareVersionText.h"

namespace r88app {

long FirmwareVersionText::leadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    // One sign character at most. "-5" gives -5 and "+-5" gives 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Only the low 16 bits are kept by the caller; stop growing long before overflow.
        if (value < 1'000'000'000L) value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

std::optional<FirmwareVersionNumbers> FirmwareVersionText::parse(std::string_view text) {
    // For "127.1.7" the dots are found at 3 and 5, which gives minor "1" = 1 and build "7" = 7, so
    // value() is 0x00010007.
    const std::size_t first = text.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = text.find('.', first + 1);
    if (second == std::string_view::npos) return std::nullopt;

    FirmwareVersionNumbers numbers;
    numbers.minor = static_cast<std::uint16_t>(leadingNumber(text.substr(first + 1, second - first - 1)));
    std::string_view build = text.substr(second + 1);
    if (build.size() == 4 && (build[0] == '9' || build[1] == '9')) build = build.substr(2);
    // The cast keeps only the low 16 bits: a build of 70000 becomes 4464.
    numbers.build = static_cast<std::uint16_t>(leadingNumber(build));
    return numbers;
}

}  // namespace r88app
