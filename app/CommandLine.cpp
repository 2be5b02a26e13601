/*
 * Sets the two start-up flags from the argument vector. Each argument is matched on its own, so
 * repeats and order make no difference, and nothing here ever clears a flag once set.
 */
#include "app/CommandLine.h"

#include <string_view>

#include "app/platform/AsciiCase.h"

namespace r88app {

bool g_force = false;
bool g_logToFile = false;

namespace {

// The /FORCEDIR= search is case-sensitive, unlike the two whole-argument matches.
void applyArgument(std::string_view argument) {
    if (platform::AsciiCase::equal(argument, "/FORCE")) {
        g_force = true;
    } else if (platform::AsciiCase::equal(argument, "/LOG")) {
        g_logToFile = true;
    } else if (const std::size_t at = argument.find("/FORCEDIR="); at != std::string_view::npos) {
        // The directory itself is not used: it only forces the update.
        if (at + std::string_view("/FORCEDIR=").size() < argument.size()) g_force = true;
    }
}

}  // namespace

bool ParseCommandLine(int count, const char* const* arguments) {
    if (count <= 0 || arguments == nullptr) return false;
    for (int i = 0; i < count; ++i) {
        // A null entry is skipped rather than ending the scan.
        if (arguments[i] != nullptr) applyArgument(arguments[i]);
    }
    return true;
}

}  // namespace r88app
