#pragma once
// Processes by executable name: a Toolhelp snapshot, and the full image path
// of each match from QueryFullProcessImageNameW.

#include "app/platform/IProcessList.h"

namespace r88app::platform {

class WindowsProcessList : public IProcessList {
public:
    ProcessScan find(std::string_view exeName) override;
};

}  // namespace r88app::platform
