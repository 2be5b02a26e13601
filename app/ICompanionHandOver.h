#pragma once
// What the update dialog asks of the companion-software hand-over.

namespace r88app {

class ICompanionHandOver {
public:
    virtual ~ICompanionHandOver() = default;
    // At initialisation, in this order.
    virtual void ShutDownPavix() = 0;
    virtual void ShutDownSendra() = 0;
    virtual void WriteHandOverRecord() = 0;
    // When the dialog is closed and when the failure countdown ends.
    virtual void RestartCompanionSoftware() = 0;
    // The failure countdown restarts the older software from its recorded
    // path whether or not it was running.
    virtual void setPavixWasRunning() = 0;
};

}  // namespace r88app
