#pragma once
// What a front end does by itself in an unattended run: press Start when the
// update is offered, close the dialog once it has an outcome, and give up
// when none comes in time. Decides only; the front end carries it out.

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

    enum class Action { None, PressStart, Close };

    explicit AutoPilot(Settings settings) : settings_(settings) {}

    // The step to take in this dialog state.
    Action decide(int dialogState) const;

    // Whether the state is an outcome (success, up to date or failure);
    // the give-up deadline no longer applies then.
    static bool isOutcome(int dialogState);

    // Whether a request to stop waits for the outcome: from Start until the
    // mouse is back with its new firmware, ending would leave it in its
    // bootloader or half written.
    static bool defersStop(int dialogState);

    // When to give up, counted from start; nullopt for never.
    std::optional<std::chrono::steady_clock::time_point> deadline(std::chrono::steady_clock::time_point start) const;
    bool shouldGiveUp(int dialogState, std::chrono::steady_clock::time_point start,
                      std::chrono::steady_clock::time_point now) const;

    const Settings& settings() const { return settings_; }

private:
    Settings settings_;
};

}  // namespace r88app
