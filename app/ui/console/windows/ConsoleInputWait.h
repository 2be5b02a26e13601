#pragma once
// The console front end's wait on Windows: posted work, lines typed on
// standard input (read by a thread of its own, since a console or pipe
// handle cannot be waited on for whole lines) and the stop event.

#include <windows.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "app/ui/console/IConsoleWait.h"

namespace r88app {

class ConsoleInputWait : public IConsoleWait {
public:
    ConsoleInputWait(HANDLE input, HANDLE stopEvent);
    ~ConsoleInputWait() override;
    ConsoleInputWait(const ConsoleInputWait&) = delete;
    ConsoleInputWait& operator=(const ConsoleInputWait&) = delete;

    Clock::time_point now() override { return Clock::now(); }
    Woken waitUntil(std::optional<Clock::time_point> deadline) override;
    void wake() override { ::SetEvent(wakeEvent_); }
    std::string lineText() const override { return lineText_; }
    // Ctrl+C, Ctrl+Break or the console being closed: what a Windows user did.
    std::string stopName() const override;

    // Shared with the reader thread, which may outlive this object while a read blocks.
    struct Lines {
        std::mutex mutex;
        std::deque<std::string> complete;
        std::string partial;
        bool closed = false;
        HANDLE ready = nullptr;  // set when a line came or the input ended
        HANDLE input = nullptr;
        ~Lines() {
            if (ready != nullptr) ::CloseHandle(ready);
        }
        void add(const char* bytes, std::size_t count);
    };

private:
    static DWORD WINAPI readLines(void* lines);
    DWORD timeoutMs(std::optional<Clock::time_point> deadline);

    HANDLE stopEvent_;
    HANDLE wakeEvent_;
    std::shared_ptr<Lines> lines_;
    HANDLE reader_ = nullptr;
    std::string lineText_;
    bool closedReported_ = false;
};

}  // namespace r88app
