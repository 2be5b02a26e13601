#include "app/platform/ProgramArguments.h"

#include <windows.h>
// After windows.h:
#include <shellapi.h>

namespace r88app::platform {

std::vector<std::wstring> ProgramArguments::read(int, char**) {
    std::vector<std::wstring> arguments;
    int count = 0;
    LPWSTR* list = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (list == nullptr) return arguments;
    for (int i = 1; i < count; ++i) arguments.emplace_back(list[i]);
    ::LocalFree(list);
    return arguments;
}

}  // namespace r88app::platform
