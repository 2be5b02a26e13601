#pragma once
// Writes what --list and --check found, for a person or as JSON lines, and
// gives the exit status.

#include <ostream>
#include <vector>

#include "app/DeviceSurvey.h"

namespace r88app {

class SurveyReport {
public:
    // 0 when a device was listed, 1 when none.
    static int list(const std::vector<SurveyedDevice>& devices, bool json, std::ostream& out);
    // 0 up to date, kExitUpdateAvailable, or 1 with no usable mouse.
    static int check(const std::vector<SurveyedDevice>& devices, bool json, std::ostream& out, std::ostream& err);
};

}  // namespace r88app
