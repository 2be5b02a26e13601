#pragma once
// The console's wait over a real terminal or pipe: poll() on standard input,
// an eventfd that posting threads signal, and optionally a descriptor that
// becomes readable when the program is asked to stop. Lines typed are
// kept; each one is reported on its own.

#include <deque>
#include <string>

#include "app/ui/console/IConsoleWait.h"

namespace r88app {

class StdinWait : public IConsoleWait {
public:
    // inputFd: where lines come from (standard input); -1 watches no input.
    // stopFd: readable when the run is to stop (see StopSignals); -1 for none.
    explicit StdinWait(int inputFd = 0, int stopFd = -1);
    ~StdinWait() override;
    StdinWait(const StdinWait&) = delete;
    StdinWait& operator=(const StdinWait&) = delete;

    Clock::time_point now() override;
    Woken waitUntil(std::optional<Clock::time_point> deadline) override;
    void wake() override;
    std::string lineText() const override { return lineText_; }

private:
    // Reads what input has; false at end of input or on a read error.
    bool readInput();
    int timeoutMs(std::optional<Clock::time_point> deadline);

    int inputFd_;
    const int stopFd_;
    int wakeFd_;
    std::deque<std::string> pendingLines_;
    std::string partialLine_;
    std::string lineText_;
    bool inputClosedReported_ = false;
};

}  // namespace r88app
