#pragma once
// The controls of a dialog's window, by id, as the dialog sets them. Only a
// window has them; every call is made on the dialog's own thread. Texts are
// UTF-8.

#include <string>

namespace r88app {

class IDialogControls {
public:
    virtual ~IDialogControls() = default;

    // controlId 0 is the dialog itself (its title).
    virtual void setControlText(int controlId, const std::string& text) = 0;
    virtual void showControl(int controlId, bool visible) = 0;
    virtual void setControlBold(int controlId) = 0;

    // A bar keeps its position inside its range, as a real one does.
    virtual void setProgressRange(int controlId, int low, int high) = 0;
    virtual void setProgressStep(int controlId, int step) = 0;
    virtual void setProgressPos(int controlId, int pos) = 0;

    virtual void addListLine(int controlId, const std::string& line) = 0;
    virtual void setListHorizontalExtent(int controlId, int pixels) = 0;
};

}  // namespace r88app
