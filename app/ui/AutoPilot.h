#pragma once
// What a front end does by itself in an unattended run: press Start when the
// update is offered, close the dialog once it has an outcome, and give up
// when none comes in time; and what a stop request does, in every front end
// alike. Decides only; the front end carries it out.

#include <chrono>
#include <optional>

namespace r88app {

class AutoPilot {
public:
    struct Settings {
        bool pressStart = false;     // --yes
        bool closeWhenDone = false;  // nobody is there to press Close
        std::optional<std::chrono::steady_clock::duration> giveUpAfter;  // --wait
    };

    // Leave: the mouse went after a good outcome, so the dialog waits for a
    // mouse again with nothing to press; end it (Cancel).
    enum class Action { None, PressStart, Close, Leave };

    // What asked the run to stop: SIGINT or SIGTERM (Ctrl+C, a service
    // manager), the terminal hanging up, or the program itself (a replay
    // that left its recording), which does not wait.
    enum class StopKind { Request, HangUp, Now };
    // Carry on (the terminal is gone, the update is not), wait for the
    // outcome, stop now, or stop the update itself at the next packet.
    enum class StopAction { Ignore, Defer, Stop, Force };

    // The line a forced stop ends with: what it leaves and what to do.
    static constexpr const char* kLeftInBootloader =
        "the mouse is left in its bootloader; running the updater again finishes the update";
    // Before the mouse has left application mode nothing says it will.
    static constexpr const char* kMayBeInBootloader =
        "if the mouse has restarted into its bootloader, running the updater again finishes the update";

    explicit AutoPilot(Settings settings) : settings_(settings) {}

    // The step to take in this dialog state, given the last outcome the
    // dialog reached (WaitingForDevice for none).
    Action decide(int dialogState, int lastOutcome) const;

    // Whether the state is an outcome (success, up to date or failure);
    // the give-up deadline no longer applies then.
    static bool isOutcome(int dialogState);

    // Whether a request to stop waits for the outcome: from Start until the
    // mouse is back with its new firmware, ending would leave it in its
    // bootloader or half written.
    static bool defersStop(int dialogState);

    // A stop in this state. While the mouse is being updated a first stop
    // waits for the outcome (deferred: one already waits); a second SIGINT
    // or SIGTERM (requestedBefore) stops the update itself; a hang-up never
    // does: the terminal is gone, the update is not.
    static StopAction onStop(int dialogState, StopKind kind, bool deferred, bool requestedBefore);

    // Whether ending the run now leaves the mouse in its bootloader.
    static bool leavesBootloader(int dialogState);
    // What to tell about ending the run now (kLeftInBootloader,
    // kMayBeInBootloader), nullptr when it leaves nothing behind.
    static const char* whatEndingLeaves(int dialogState);

    // When to give up, counted from start; nullopt for never.
    std::optional<std::chrono::steady_clock::time_point> deadline(std::chrono::steady_clock::time_point start) const;
    // --wait bounds the whole run, with one exception: once the image is
    // in, the mouse's restart is waited for (the dialog's restart watchdog
    // bounds it) so that an updated mouse is reported as updated.
    bool shouldGiveUp(int dialogState, std::chrono::steady_clock::time_point start,
                      std::chrono::steady_clock::time_point now) const;
    static bool givesUpIn(int dialogState);

    const Settings& settings() const { return settings_; }

private:
    Settings settings_;
};

}  // namespace r88app
