#pragma once
// The console's wait over a real terminal or pipe: poll() on standard input
// and an eventfd that posting threads signal. Lines typed are counted; each
// one is reported on its own.

#include "app/ui/console/IConsoleWait.h"

namespace r88app {

class StdinWait : public IConsoleWait {
public:
    // inputFd: where lines come from (standard input); -1 watches no input.
    explicit StdinWait(int inputFd = 0);
    ~StdinWait() override;
    StdinWait(const StdinWait&) = delete;
    StdinWait& operator=(const StdinWait&) = delete;

    Clock::time_point now() override;
    Woken waitUntil(std::optional<Clock::time_point> deadline) override;
    void wake() override;

private:
    // Reads what input has; false at end of input or on a read error.
    bool readInput();
    int timeoutMs(std::optional<Clock::time_point> deadline);

    int inputFd_;
    int wakeFd_;
    unsigned pendingLines_ = 0;
    bool inputClosedReported_ = false;
};

}  // namespace r88app
