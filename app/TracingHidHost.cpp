#include "app/TracingHidHost.h"

#include <cerrno>
#include <utility>

#include "app/AppTrace.h"
#include "app/ProductConstants.h"

namespace r88app {

TracingHidHost::TracingHidHost(std::shared_ptr<devio::IHidHost> host, std::string fixCommand)
    : host_(std::move(host)), fixCommand_(std::move(fixCommand)) {}

devio::HidEnumeration TracingHidHost::enumerate() { return host_->enumerate(); }

devio::HostResult<std::shared_ptr<devio::IHidHandle>> TracingHidHost::open(const std::string& path) {
    auto opened = host_->open(path);
    if (opened.ok()) {
        const std::lock_guard<std::mutex> guard(lock_);
        blocked_.erase(path);
    }
    return opened;
}

std::unique_ptr<devio::IHidMonitor> TracingHidHost::createMonitor() { return host_->createMonitor(); }

devio::HostResult<std::string> TracingHidHost::instanceFromPath(const std::string& path) {
    return host_->instanceFromPath(path);
}

devio::HostResult<std::string> TracingHidHost::parentInstance(const std::string& instance) {
    return host_->parentInstance(instance);
}

std::string TracingHidHost::describeOpenError(const std::string& path, devio::HostError error) {
    std::string hint = host_->describeOpenError(path, error);
    if (hint.empty()) return hint;
    bool first = false;
    bool newlyBlocked = false;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        first = traced_.insert(hint).second;
        // The host gives a hint only for the maker's nodes.
        if (error == EACCES || error == EPERM) newlyBlocked = blocked_.insert(path).second;
        if (newlyBlocked && listener_) listener_();
    }
    if (first) AppTrace("%s\n", hint.c_str());
    return hint;
}

std::vector<std::string> TracingHidHost::blockedPaths() {
    const std::lock_guard<std::mutex> guard(lock_);
    return {blocked_.begin(), blocked_.end()};
}

std::string TracingHidHost::blockedMouseText() {
    if (blockedPaths().empty()) return {};
    return "Your " + std::string(kProductName) +
           " is connected, but this user may not open it (permission denied). Install the udev rule, then "
           "try again:\n  " + fixCommand_;
}

void TracingHidHost::setListener(std::function<void()> listener) {
    const std::lock_guard<std::mutex> guard(lock_);
    listener_ = std::move(listener);
}

}  // namespace r88app
