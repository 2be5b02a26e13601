#pragma once
// Mice that are plugged in but cannot be opened (this user may not, or the
// system refuses for another reason): the dialog and --list say so, with
// the reason and what to do, instead of asking for a mouse that is there.

#include <functional>
#include <string>
#include <vector>

namespace r88app {

class IAccessProblems {
public:
    struct BlockedNode {
        std::string path;
        bool permission = false;  // refused for lack of permission
        std::string reason;       // the host's words (node and error)
    };

    virtual ~IAccessProblems() = default;

    // The maker's nodes whose open failed and that have neither opened nor
    // left since.
    virtual std::vector<BlockedNode> blocked() = 0;
    // What the user reads about them, and what to do; empty when none is blocked.
    virtual std::string blockedMouseText() = 0;
    // One line for one node, for --list.
    virtual std::string problemOf(const BlockedNode& node) = 0;
    // Called on any thread when a node becomes blocked or stops being so; empty to stop.
    virtual void setListener(std::function<void()> listener) = 0;
};

}  // namespace r88app
