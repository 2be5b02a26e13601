/*
 * Decides when a front end reports a silent mouse and when reads have outlasted the restart
 * watchdog; the time scale shortens both bounds.
 */
#include "app/ui/SilentMouse.h"

#include "app/CR88VANTA_DFUDlg.h"

namespace r88app {

namespace {

SilentMouse::Clock::duration scaled(std::chrono::duration<double> period, double timeScale) {
    // A scale below 1 counts as 1; a scale of 10 turns kAfter's 5 s into 500 ms.
    return std::chrono::duration_cast<SilentMouse::Clock::duration>(period / (timeScale >= 1.0 ? timeScale : 1.0));
}

}  // namespace

SilentMouse::SilentMouse(double timeScale)
    : after_(scaled(kAfter, timeScale)), restartBound_(scaled(std::chrono::milliseconds(kRestartWatchdogMs), timeScale)) {}

bool SilentMouse::outlastsRestart(std::optional<Clock::time_point> imageInSince,
                                  std::optional<Clock::time_point> readingSince, Clock::time_point now) const {
    // readingSince only has to be present; the bound counts from imageInSince.
    return imageInSince && readingSince && now - *imageInSince >= restartBound_;
}

bool SilentMouse::sayNow(std::optional<Clock::time_point> since, Clock::time_point now) {
    // A silence is told once; a new since starts a new one.
    if (!since || now - *since < after_ || told_ == since) return false;
    told_ = since;
    return true;
}

}  // namespace r88app
