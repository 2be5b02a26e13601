/*
 * Wraps another HID host and forwards every call. Alongside, it keeps a map, keyed by path, of
 * nodes that failed to open and for which the host gave a hint, so the UI can explain why no mouse
 * appears. describeOpenError adds or updates an entry. A successful open, or a removal reported by
 * the wrapping monitor, drops it. Each such change calls the listener. All of this state sits
 * behind one mutex because opens arrive from more than one thread.
 */
#include "app/TracingHidHost.h"

#include <cerrno>
#include <utility>

#include "app/AppTrace.h"
#include "app/ProductConstants.h"
#include "app/TracingHidMonitor.h"

namespace r88app {

TracingHidHost::TracingHidHost(std::shared_ptr<devio::IHidHost> host, AccessHelp help)
    : host_(std::move(host)), help_(std::move(help)) {}

TracingHidHost::TracingHidHost(std::shared_ptr<devio::IHidHost> host) : TracingHidHost(std::move(host), AccessHelp{}) {}

devio::HidEnumeration TracingHidHost::enumerate() { return host_->enumerate(); }

devio::HostResult<std::shared_ptr<devio::IHidHandle>> TracingHidHost::open(const std::string& path) {
    auto opened = host_->open(path);
    // A node that opens is no longer blocked, so its entry is dropped.
    if (opened.ok()) nodeLeft(path);
    return opened;
}

void TracingHidHost::nodeLeft(const std::string& path) {
    const std::lock_guard<std::mutex> guard(lock_);
    // The listener runs with lock_ held, so it must not call blocked, blockedMouseText or
    // setListener on this object. It fires only when an entry was actually removed.
    if (blocked_.erase(path) != 0 && listener_) listener_();
}

std::unique_ptr<devio::IHidMonitor> TracingHidHost::createMonitor() {
    auto inner = host_->createMonitor();
    if (!inner) return inner;
    // The callback captures this, so the returned monitor must not outlive this host. A null inner
    // monitor is returned without a wrapper.
    return std::make_unique<TracingHidMonitor>(std::move(inner), [this](const std::string& path) { nodeLeft(path); });
}

devio::HostResult<std::string> TracingHidHost::instanceFromPath(const std::string& path) {
    return host_->instanceFromPath(path);
}

devio::HostResult<std::string> TracingHidHost::parentInstance(const std::string& instance) {
    return host_->parentInstance(instance);
}

std::string TracingHidHost::describeOpenError(const std::string& path, devio::HostError error) {
    std::string hint = host_->describeOpenError(path, error);
    // An empty hint means there is nothing to record or trace.
    if (hint.empty()) return hint;
    bool first = false;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        first = traced_.insert(hint).second;
        // The host gives a hint only for the maker's nodes. A node that went
        // between the look-up and the open is not there to be opened.
        if (error != ENOENT && error != ENODEV) {
            const bool permission = error == EACCES || error == EPERM;
            // insert_or_assign refreshes the reason and the permission flag for a path seen
            // before. The listener fires only when the path first enters the map.
            const auto [at, added] = blocked_.insert_or_assign(path, BlockedNode{path, permission, hint});
            (void)at;
            if (added && listener_) listener_();
        }
    }
    // The trace is written outside the lock, once per distinct hint text. Permission hints are
    // traced without the "cannot open " prefix.
    if (first) AppTrace("%s%s\n", error == EACCES || error == EPERM ? "" : "cannot open ", hint.c_str());
    return hint;
}

std::vector<IAccessProblems::BlockedNode> TracingHidHost::blocked() {
    const std::lock_guard<std::mutex> guard(lock_);
    std::vector<BlockedNode> out;
    // Returns a copy ordered by path, so callers read it after the lock is released.
    for (const auto& [path, node] : blocked_) out.push_back(node);
    return out;
}

std::string TracingHidHost::permissionAdvice() const {
    if (!help_.ruleInstalled) return "Install the udev rule, then try again:\n  " + help_.fixCommand;
    // The rule gives the mouse to the user at the computer's own seat: a
    // session over SSH, or another user's, is not that user.
    return "The udev rule is installed; it gives the mouse to the user of the desktop session at the computer, "
           "not to a session over SSH or another user's. Run the updater in that desktop session, or with sudo. "
           "If the rule was installed while the mouse was plugged in, apply it:\n  " +
           help_.fixCommand;
}

std::string TracingHidHost::blockedMouseText() {
    const std::vector<BlockedNode> nodes = blocked();
    if (nodes.empty()) return {};
    const std::string mouse = "Your " + std::string(kProductName) + " is connected, but ";
    for (const BlockedNode& node : nodes) {
        // Any permission-denied node decides the text. Otherwise the reason of the first node in
        // path order is shown.
        if (node.permission) return mouse + "this user may not open it (permission denied). " + permissionAdvice();
    }
    return mouse + "it cannot be opened (" + nodes.front().reason +
           "). Unplug it and plug it in again; if another program holds it, close that program. -v shows the details.";
}

std::string TracingHidHost::problemOf(const BlockedNode& node) {
    if (!node.permission) return "cannot be opened (" + node.reason + "); unplug it and plug it in again";
    if (!help_.ruleInstalled) return "permission denied; install the udev rule: " + help_.fixCommand;
    return "permission denied although the udev rule is installed: it gives the mouse to the desktop session at "
           "the computer only; run there or with sudo";
}

void TracingHidHost::setListener(std::function<void()> listener) {
    const std::lock_guard<std::mutex> guard(lock_);
    listener_ = std::move(listener);
}

}  // namespace r88app
