/*
 * Runs one update session: arms the library's exit clean-up, parses the arguments, shows the
 * dialog through the given modal runner and maps the dialog's outcome and retry count to an exit
 * status. The clean-up guard is declared first, so it is destroyed last, after the dialog.
 */
#include "app/CR88VANTA_DFUApp.h"

#include "app/AppTrace.h"
#include "app/CommandLine.h"
#include "app/ExitStatus.h"
#include "devio/log/Vs2003SingletonThreadCleanup.h"

namespace r88app {

int CR88VANTA_DFUApp::InitInstance(const std::vector<std::string>& arguments,
                                   CR88VANTA_DFUDlg::Services services, const ModalRunner& runModal) {
    // Runs the library's clean-ups (device manager, log writer) when it goes.
    devio::Vs2003SingletonThreadCleanup::Guard cleanup;

    // The pointers stay valid only while arguments lives, which covers the whole call.
    std::vector<const char*> argv;
    argv.reserve(arguments.size());
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    if (!argv.empty()) ParseCommandLine(static_cast<int>(argv.size()), argv.data());

    // Kept when the dialog could not be created.
    int status = kExitNoOutcome;
    {
        // The inner scope destroys the dialog, and so its device hold and listener, before the
        // clean-up guard runs.
        CR88VANTA_DFUDlg dialog(services);
        if (!runModal(dialog)) {
            AppTrace("Warning: dialog creation failed, so application is terminating unexpectedly.\n");
            AppTrace("Warning: if you are using MFC controls on the dialog, you cannot #define "
                     "_AFX_NO_MFC_CONTROLS_IN_DIALOGS.\n");
        } else {
            status = ExitStatusFor(dialog.outcomeState(), dialog.retryCount());
        }
    }
    return status;
}

}  // namespace r88app
