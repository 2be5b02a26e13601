#include "app/TracingHidHost.h"

#include <utility>

#include "app/AppTrace.h"
#include "app/TextEncoding.h"

namespace r88app {

TracingHidHost::TracingHidHost(std::shared_ptr<devio::IHidHost> host) : host_(std::move(host)) {}

devio::HidEnumeration TracingHidHost::enumerate() { return host_->enumerate(); }

devio::HostResult<std::shared_ptr<devio::IHidHandle>> TracingHidHost::open(const std::string& path) {
    return host_->open(path);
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
    {
        const std::lock_guard<std::mutex> guard(lock_);
        first = traced_.insert(hint).second;
    }
    if (first) AppTrace(L"%ls\n", TextEncoding::fromUtf8(hint).c_str());
    return hint;
}

}  // namespace r88app
