// A small program whose whole life is logged: the process-level tests run it
// with their own settings folder and temporary folder.

#include "devio/log/Vs2003SingletonThreadCleanup.h"
#include "devio/log/xLog.h"
#include "devio/platform/DebuggerOutput.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

int basic() {
    devio::xLogPrint("Other", 2, "devio::Probe::run", "probe two");
    devio::xLogPrint("Other", 1, "devio::Probe::run", "probe one");
    devio::xLogPrint("Probe", 3, "devio::Probe::run", "probe three");
    DEVIO_ASSERT(1 + 1 == 3);
    return 0;
}

int threads() {
    std::atomic<bool> go{false};
    std::vector<std::thread> all;
    for (int t = 0; t < 8; ++t) {
        all.emplace_back([&go, t] {
            while (!go.load()) std::this_thread::yield();
            devio::xLogPrint("Probe", 1, "devio::Probe::thread", "worker %d", t);
        });
    }
    go = true;
    for (auto& thread : all) thread.join();
    return 0;
}

int exitStatus() {
    for (int i = 0; i < 200; ++i) devio::xLogPrint("Probe", 2, "devio::Probe::run", "record %d", i);
    return 3;
}

int guarded() {
    {
        devio::Vs2003SingletonThreadCleanup::Guard guard;
        devio::xLogPrint("Probe", 2, "devio::Probe::run", "inside main");
    }
    devio::xLogPrint("Probe", 2, "devio::Probe::run", "after clean-up");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // As a verbose run: the debugger output reaches standard error, where the cases look for it.
    devio::platform::DebuggerOutput::alsoToStandardError();
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "basic") == 0) return basic();
    if (std::strcmp(mode, "threads") == 0) return threads();
    if (std::strcmp(mode, "exit-status") == 0) return exitStatus();
    if (std::strcmp(mode, "guarded") == 0) return guarded();
    return 100;
}
