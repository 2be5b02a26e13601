#include "app/platform/ProgramArguments.h"

#include "devio/platform/WideText.h"

namespace r88app::platform {

std::vector<std::wstring> ProgramArguments::read(int argc, char** argv) {
    std::vector<std::wstring> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(devio::platform::WideText::fromUtf8(argv[i]));
    return arguments;
}

}  // namespace r88app::platform
