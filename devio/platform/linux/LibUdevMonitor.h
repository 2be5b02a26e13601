#pragma once
// IUdevMonitor over a libudev netlink monitor filtered to hidraw.

#include <memory>
#include <mutex>

#include "devio/platform/linux/IUdevMonitor.h"
#include "devio/platform/linux/UdevObjects.h"

namespace devio {

class LibUdevMonitor : public IUdevMonitor {
public:
    // mutex: the one every libudev call of the process's host holds.
    LibUdevMonitor(std::shared_ptr<std::mutex> mutex, UdevContextPtr context, UdevMonitorPtr monitor);
    ~LibUdevMonitor() override;
    LibUdevMonitor(const LibUdevMonitor&) = delete;
    LibUdevMonitor& operator=(const LibUdevMonitor&) = delete;
    int fd() const override;
    std::optional<UdevHidrawEvent> receive() override;

private:
    const std::shared_ptr<std::mutex> mutex_;
    UdevContextPtr udev_;
    UdevMonitorPtr monitor_;
};

}  // namespace devio
