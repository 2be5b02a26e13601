#include "app/ui/SilentMouse.h"

namespace r88app {

SilentMouse::SilentMouse(double timeScale)
    : after_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kAfter) /
                                                         (timeScale >= 1.0 ? timeScale : 1.0))) {}

bool SilentMouse::sayNow(std::optional<Clock::time_point> since, Clock::time_point now) {
    if (!since || now - *since < after_ || told_ == since) return false;
    told_ = since;
    return true;
}

}  // namespace r88app
