#pragma once
// The application object: arms the library's exit clean-up, reads the slash
// options, runs the update dialog modally through a front end and turns the
// dialog's end into the process's exit status.

#include <functional>
#include <string>
#include <vector>

#include "app/CR88VANTA_DFUDlg.h"

namespace r88app {

class CR88VANTA_DFUApp {
public:
    // Shows the dialog and returns when it has ended; false when it could not
    // be created.
    using ModalRunner = std::function<bool(CR88VANTA_DFUDlg&)>;

    // arguments: the command line after the program name (slash options).
    int InitInstance(const std::vector<std::string>& arguments, CR88VANTA_DFUDlg::Services services,
                     const ModalRunner& runModal);
};

}  // namespace r88app
