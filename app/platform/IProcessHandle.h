#pragma once
// An opened process that can be ended and waited for.

#include <chrono>

namespace r88app::platform {

class IProcessHandle {
public:
    virtual ~IProcessHandle() = default;
    // Ends the process; false when it could not be signalled.
    virtual bool terminate() = 0;
    // True once the process has ended, false when the time ran out first.
    virtual bool waitForExit(std::chrono::milliseconds timeout) = 0;
};

}  // namespace r88app::platform
