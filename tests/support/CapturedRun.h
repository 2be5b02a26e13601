#pragma once
// Runs a program to its end with standard input from /dev/null and both
// output streams captured. A program still running at the deadline is
// killed and reported as timed out. On request a signal is sent to it once
// its standard output reaches a given point.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace r88test {

struct CapturedRunResult {
    int exitStatus = -1;  // -1 when it did not exit normally
    bool timedOut = false;
    std::chrono::milliseconds elapsed{0};  // from start to exit
    std::string out;
    std::string err;
};

// Sends signal once ready(standard output so far) first returns true; ready
// is also asked while no output comes. closeOutput: stop reading standard
// output then and close it, as `| head -1` does.
struct SignalWhen {
    int signal = 0;
    std::function<bool(const std::string& out)> ready;
    bool closeOutput = false;
    // Once the first has been sent and this holds for standard error, the
    // signal is sent a second time (as a closing terminal sends SIGHUP twice;
    // two sent at once may arrive as one).
    std::function<bool(const std::string& err)> again = nullptr;
};

class CapturedRun {
public:
    // extraEnv is added to (and overrides) this process's environment.
    static CapturedRunResult run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                 const std::map<std::string, std::string>& extraEnv,
                                 std::chrono::milliseconds deadline, const SignalWhen& signalWhen = {});
};

}  // namespace r88test
