#pragma once
// A front end that shows the dialog until it ends: the window or the terminal.

namespace r88app {

class CR88VANTA_DFUDlg;

class IModalFrontEnd {
public:
    virtual ~IModalFrontEnd() = default;
    // Runs the dialog to its end on the calling thread; false when it could not be shown.
    virtual bool runModal(CR88VANTA_DFUDlg& dialog) = 0;
};

}  // namespace r88app
