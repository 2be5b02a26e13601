#pragma once
// Starts a recorded program with CreateProcessW, as the user running the
// updater. An elevated updater starts nothing: its token is not the desktop
// user's, and a recorded path must never run with administrator rights.

#include "app/platform/IProgramLauncher.h"

namespace r88app::platform {

class WindowsProgramLauncher : public IProgramLauncher {
public:
    LaunchResult launch(const std::string& path) override;
    LaunchResult check(const std::string& path) const override;

    static bool runningElevated();
};

}  // namespace r88app::platform
