#pragma once
// Hot-plug of hidraw nodes from a udev monitor, with a doorbell for wake()
// and stop(). One removal can give several events (the node's Removal and a
// HandleRemoval per watched handle), so they queue.

#include <atomic>
#include <deque>
#include <map>
#include <vector>
#include <mutex>

#include "devio/platform/HidMonitor.h"
#include "devio/platform/linux/EventFd.h"
#include "devio/platform/linux/IPollSource.h"
#include "devio/platform/linux/IUdevApi.h"

namespace devio {

class HidrawMonitor : public IHidMonitor {
public:
    HidrawMonitor(std::shared_ptr<IUdevApi> udev, std::string source,
                  std::vector<std::shared_ptr<IPollSource>> extra = {});
    ~HidrawMonitor() override;

    HostResult<bool> start() override;
    HidMonitorEvent wait() override;
    void wake() override;
    void stop() override;
    HostResult<HidNotificationId> watchHandle(const std::shared_ptr<IHidHandle>& handle) override;
    void unwatchHandle(HidNotificationId notification) override;

    const std::string& source() const { return source_; }

private:
    void translate(const UdevHidrawEvent& event);

    const std::shared_ptr<IUdevApi> udev_;
    const std::string source_;
    std::shared_ptr<IUdevMonitor> monitor_;
    EventFd bell_;
    std::atomic<bool> stopped_{false};
    std::deque<HidMonitorEvent> pending_;
    const std::vector<std::shared_ptr<IPollSource>> extra_;
    bool extraOpen_ = false;

    std::mutex mutex_;  // guards the watches
    std::map<HidNotificationId, std::string> watches_;
    HidNotificationId nextId_ = 1;
};

}  // namespace devio
