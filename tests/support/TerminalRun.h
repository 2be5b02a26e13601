#pragma once
// Runs a program to its end in a pseudo-terminal, as a person at a terminal
// would meet it: standard input, output and error are the terminal, and
// what it shows is captured as one stream. Answers are typed when the
// screen reaches given texts. A program still running at the deadline is
// killed and reported as timed out.

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace r88test {

struct TerminalAnswer {
    std::string after;  // typed once the screen shows this (after the previous answer's text)
    std::string keys;   // what is typed, "\n" included
};

struct TerminalRunResult {
    int exitStatus = -1;  // -1 when it did not exit normally
    bool timedOut = false;
    std::string screen;   // everything written to the terminal, the echo of typed keys included
};

class TerminalRun {
public:
    static TerminalRunResult run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                 const std::map<std::string, std::string>& extraEnv,
                                 const std::vector<TerminalAnswer>& answers, std::chrono::milliseconds deadline);
};

}  // namespace r88test
