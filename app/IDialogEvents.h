#pragma once
// The receiving end of the dialog's typed channel (see DialogEvent.h).

#include "app/DialogEvent.h"

namespace r88app {

class IDialogEvents {
public:
    virtual ~IDialogEvents() = default;
    // On the dialog's thread; must not call back into the dialog.
    virtual void onDialogEvent(const DialogEvent& event) = 0;
};

}  // namespace r88app
