#pragma once
// Mice that are plugged in but that this user may not open: the dialog says
// so instead of asking for a mouse that is already there.

#include <functional>
#include <string>
#include <vector>

namespace r88app {

class IAccessProblems {
public:
    virtual ~IAccessProblems() = default;

    // Paths of the nodes whose open was refused for lack of permission and
    // that have not opened since.
    virtual std::vector<std::string> blockedPaths() = 0;
    // What the user can do about it; empty when no node is blocked.
    virtual std::string blockedMouseText() = 0;
    // The command alone that gives access.
    virtual std::string fixCommand() = 0;
    // Called on any thread when a node becomes blocked; empty to stop.
    virtual void setListener(std::function<void()> listener) = 0;
};

}  // namespace r88app
