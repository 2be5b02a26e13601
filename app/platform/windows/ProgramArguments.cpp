/*
 * Reads the arguments from the wide command line rather than from argv, converted to UTF-8.
 */
#include "app/platform/ProgramArguments.h"

#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include "devio/platform/WideText.h"

namespace r88app::platform {

std::vector<std::string> ProgramArguments::read(int, char**) {
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR* list = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (list == nullptr) return arguments;
    // Index 0 is the program's name and is skipped; if splitting failed, the list stays empty.
    for (int i = 1; i < count; ++i) arguments.push_back(devio::platform::WideText::toUtf8(list[i]));
    ::LocalFree(list);
    return arguments;
}

}  // namespace r88app::platform
