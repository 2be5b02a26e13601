#pragma once
// The HID host as the updater uses it: everything is passed through, and a
// hint the host gives for a failed open (such as the missing udev rule) also
// goes to the application trace, once per distinct text, so that a /LOG
// file shows why the mouse was never seen. A node of the maker's that could
// not be opened is remembered until it opens or leaves, so the dialog and
// --list can say why and what to do about it.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "app/IAccessProblems.h"
#include "devio/platform/BluetoothHost.h"
#include "devio/platform/HidHost.h"

namespace r88app {

class TracingHidHost : public devio::IHidHost, public IAccessProblems {
public:
    // What gives the user access: the command line, and whether the rule
    // it installs is in place already (then a refusal has another cause).
    struct AccessHelp {
        std::string fixCommand;
        bool ruleInstalled = false;
    };

    TracingHidHost(std::shared_ptr<devio::IHidHost> host, AccessHelp help);
    explicit TracingHidHost(std::shared_ptr<devio::IHidHost> host);

    devio::HidEnumeration enumerate() override;
    devio::HostResult<std::shared_ptr<devio::IHidHandle>> open(const std::string& path) override;
    std::unique_ptr<devio::IHidMonitor> createMonitor() override;
    devio::HostResult<std::string> instanceFromPath(const std::string& path) override;
    devio::HostResult<std::string> parentInstance(const std::string& instance) override;
    std::string describeOpenError(const std::string& path, devio::HostError error) override;
    std::shared_ptr<devio::IBluetoothHost> bluetooth() override { return host_ ? host_->bluetooth() : nullptr; }
    std::string lockScope() const override { return host_ ? host_->lockScope() : std::string(); }
    std::optional<devio::HidAttributes> idsWithoutOpening(const std::string& path) override {
        return host_ ? host_->idsWithoutOpening(path) : std::nullopt;
    }

    // IAccessProblems
    std::vector<BlockedNode> blocked() override;
    std::string blockedMouseText() override;
    std::string problemOf(const BlockedNode& node) override;
    void setListener(std::function<void()> listener) override;

private:
    void nodeLeft(const std::string& path);
    std::string permissionAdvice() const;

    std::shared_ptr<devio::IHidHost> host_;
    const AccessHelp help_;
    std::mutex lock_;  // the bus thread and the UI thread both open devices
    std::set<std::string> traced_;
    std::map<std::string, BlockedNode> blocked_;
    std::function<void()> listener_;
};

}  // namespace r88app
