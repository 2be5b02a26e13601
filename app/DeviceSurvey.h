#pragma once
// The updater's mouse as this machine sees it, for --list and --check: every
// node in application or bootloader mode, with its firmware version when it
// answers, and the nodes refused for lack of permission. Reads only: nothing
// is written to a mouse. --list also shows the maker's receivers with the
// devices paired to them (the updater updates none of them).

#include <string>
#include <vector>

namespace r88app {

class IAccessProblems;
class IDevioAccess;

struct SurveyedDevice {
    std::string path;
    unsigned productId = 0;  // 0: not known (the node could not be opened)
    std::string mode;        // "application", "bootloader", or empty when not known
    std::string firmware;    // empty when not read
    std::string problem;     // why it cannot be used; empty when it can
    bool refusedAccess = false;  // could not be opened for lack of permission
    // Receivers: mode "receiver"; a device paired to one: mode "paired", its
    // name, device number and the receiver's path.
    std::string name;
    int deviceNumber = 0;
    std::string receiver;

    // This updater can update it: a mouse with nothing in the way.
    bool usable() const { return problem.empty() && isMouse(); }
    bool isMouse() const { return mode != "receiver" && mode != "paired"; }
};

class DeviceSurvey {
public:
    // receivers: also list receivers and their paired devices.
    static std::vector<SurveyedDevice> take(IDevioAccess& devio, IAccessProblems* access, bool receivers = false);

    enum class Need { UpToDate, UpdateAvailable, NoMouse };
    // What --check concludes: a mouse in its bootloader still needs the
    // firmware; otherwise the first usable application-mode mouse decides.
    static Need need(const std::vector<SurveyedDevice>& devices, std::string& mouseFirmware);
};

}  // namespace r88app
