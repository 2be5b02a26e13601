#pragma once
// The machine's HID host as the updater uses it: everything is passed through,
// and a hint the host gives for a failed open (such as the missing udev rule)
// also goes to the application trace, once per distinct text, so that a /LOG
// file shows why the mouse was never seen.

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "devio/platform/HidHost.h"

namespace r88app {

class TracingHidHost : public devio::IHidHost {
public:
    explicit TracingHidHost(std::shared_ptr<devio::IHidHost> host);

    devio::HidEnumeration enumerate() override;
    devio::HostResult<std::shared_ptr<devio::IHidHandle>> open(const std::string& path) override;
    std::unique_ptr<devio::IHidMonitor> createMonitor() override;
    devio::HostResult<std::string> instanceFromPath(const std::string& path) override;
    devio::HostResult<std::string> parentInstance(const std::string& instance) override;
    std::string describeOpenError(const std::string& path, devio::HostError error) override;

private:
    std::shared_ptr<devio::IHidHost> host_;
    std::mutex lock_;  // the bus thread and the UI thread both open devices
    std::set<std::string> traced_;
};

}  // namespace r88app
