#pragma once
// A mouse that opened but does not answer holds the dialog in the library's
// exchanges for half a minute before it can say so. The front ends watch
// from their own thread and say it after a few seconds, once per silence.

#include <chrono>
#include <optional>

namespace r88app {

class SilentMouse {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::seconds kAfter{5};
    static constexpr const char* kLine =
        "The mouse is connected but does not answer yet; still waiting for it. If this goes on, unplug it and plug "
        "it in again.";

    // timeScale: the dialog's timers run this much faster (simulated runs).
    explicit SilentMouse(double timeScale = 1.0);

    // Whether to say kLine now: the dialog has been reading the mouse since
    // `since` (nullopt: it is not reading), and this silence was not told yet.
    bool sayNow(std::optional<Clock::time_point> since, Clock::time_point now);

    // Whether the reads of an updated mouse that came back but does not
    // answer have held the dialog past its restart watchdog (counted from
    // imageInSince), which cannot fire while they last: the front end then
    // ends them (CR88VANTA_DFUDlg::AbandonExchanges) and the watchdog ends
    // the run. Nullopt for either: not in that phase, or not reading.
    bool outlastsRestart(std::optional<Clock::time_point> imageInSince, std::optional<Clock::time_point> readingSince,
                         Clock::time_point now) const;

private:
    const Clock::duration after_;
    const Clock::duration restartBound_;
    std::optional<Clock::time_point> told_;  // the silence already told
};

}  // namespace r88app
