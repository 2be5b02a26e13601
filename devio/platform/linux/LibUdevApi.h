#pragma once
// IUdevApi over libudev. One udev context for the calls and one per monitor;
// every libudev call, the monitors' included, holds one mutex: libudev objects
// are not safe across threads, and libudev initialises internal process-wide
// state (its hash seed) without a lock when two contexts work at once.

#include <memory>
#include <mutex>

#include "devio/platform/linux/IUdevApi.h"
#include "devio/platform/linux/UdevObjects.h"

namespace devio {

class LibUdevApi : public IUdevApi {
public:
    LibUdevApi();

    HostResult<std::vector<UdevHidrawInfo>> enumerateHidraw() override;
    HostResult<UdevHidrawInfo> hidrawBySysname(const std::string& sysname) override;
    HostResult<UdevHidrawInfo> hidrawByDevnum(std::uint64_t devnum) override;
    HostResult<std::string> parentSyspath(const std::string& syspath) override;
    HostResult<std::shared_ptr<IUdevMonitor>> openMonitor(const std::string& source) override;

    // Fills the node's facts from a udev device (also used by the monitor).
    static UdevHidrawInfo describe(udev_device* device);

private:
    HostResult<UdevHidrawInfo> hidraw(UdevDevicePtr device);

    const std::shared_ptr<std::mutex> mutex_;
    UdevContextPtr udev_;
};

}  // namespace devio
