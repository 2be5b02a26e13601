/*
 * Decides whether a line typed at the terminal answers yes. It trims spaces, tabs and carriage
 * returns from both ends, then compares the rest with y or yes, ignoring case.
 */
#include "app/ui/console/ConsoleAnswer.h"

#include "app/platform/AsciiCase.h"

namespace r88app {

bool ConsoleAnswer::isYes(std::string_view line) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && blank(line.back())) line.remove_suffix(1);
    return platform::AsciiCase::equal(line, "y") || platform::AsciiCase::equal(line, "yes");
}

}  // namespace r88app
