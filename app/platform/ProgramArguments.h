#pragma once
// The program's arguments as the user typed them, without the program's name.

#include <string>
#include <vector>

namespace r88app::platform {

class ProgramArguments {
public:
    // In UTF-8. argv as main() received it; on Windows, where argv is in the
    // ANSI code page, the process's UTF-16 command line is read instead.
    static std::vector<std::string> read(int argc, char** argv);
};

}  // namespace r88app::platform
