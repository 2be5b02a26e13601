/*
 * Copies argv[1] to argv[argc-1] unchanged; an argc of 0 or 1 yields an empty list.
 */
#include "app/platform/ProgramArguments.h"

namespace r88app::platform {

std::vector<std::string> ProgramArguments::read(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
}

}  // namespace r88app::platform
