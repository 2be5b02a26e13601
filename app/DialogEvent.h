#pragma once
// What the update dialog tells the front end that shows it, beside what it
// draws into its controls. Typed, so that a terminal, a script's JSON or a
// window's note never read meaning back out of a control's text, visibility
// or progress range. Sent on the dialog's thread, in the order things happen,
// each after the controls it concerns have changed.

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

namespace r88app {

// Once, at initialisation: the dialog's fixed texts (UTF-8).
struct DialogTexts {
    std::string title;
    std::string intro;
    std::string warning;
    std::string releaseNotesCaption;
    std::vector<std::string> releaseNotes;
    std::string startCaption;
    std::string closeCaption;
};

// Every state switch, a repeated one included. mouseFirmware is the version
// text the application-mode mouse last reported (empty before).
struct DialogStateChanged {
    int state;
    std::string mouseFirmware;
};

// The status line. stringId names the string table entry; 0 is a text of the
// updater's own (what to do about a mouse that is there but refused).
struct DialogStatus {
    int stringId;
    std::string text;
};

// The mouse is asked to restart: into its bootloader before a transfer, or
// with its new firmware after the last packet (the status text stays as it
// was until the mouse is back).
struct DialogRestartPhase {
    enum Phase { IntoBootloader, WithNewFirmware };
    Phase phase;
};

// A transfer of the image begins. number counts the transfers this dialog
// began, from 1: a later one sends the image again from its start.
struct DialogTransferStarted {
    int number;
};

// Bytes of the image sent so far, out of total; never above total.
struct DialogProgress {
    std::size_t done;
    std::size_t total;
};

// The failed dialog's close countdown: seconds left before it closes itself.
struct DialogCountdown {
    int secondsLeft;
};

// The run has its outcome: Succeeded, UpToDate or Failed. reason names a
// failure for scripts ("transfer-failed", "restart-timeout"); empty otherwise.
struct DialogOutcome {
    int state;
    std::string reason;
};

// A line of the updater's own beneath the status text (UTF-8): what has
// happened that the status does not say, and what to do about it.
struct DialogAdvice {
    std::string text;
};

using DialogEvent = std::variant<DialogTexts, DialogStateChanged, DialogStatus, DialogRestartPhase,
                                 DialogTransferStarted, DialogProgress, DialogCountdown, DialogOutcome,
                                 DialogAdvice>;

}  // namespace r88app
