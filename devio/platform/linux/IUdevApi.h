#pragma once
// The part of libudev the Linux HID host uses, in plain values, so that the
// host's logic can run against a fake.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devio/platform/HidTypes.h"
#include "devio/platform/linux/IUdevMonitor.h"
#include "devio/platform/linux/UdevHidrawInfo.h"

namespace devio {

class IUdevApi {
public:
    virtual ~IUdevApi() = default;

    virtual HostResult<std::vector<UdevHidrawInfo>> enumerateHidraw() = 0;
    virtual HostResult<UdevHidrawInfo> hidrawBySysname(const std::string& sysname) = 0;
    // A character device number as fstat() gives it.
    virtual HostResult<UdevHidrawInfo> hidrawByDevnum(std::uint64_t devnum) = 0;
    virtual HostResult<std::string> parentSyspath(const std::string& syspath) = 0;
    // source: "udev" (events after udevd handled them) or "kernel".
    virtual HostResult<std::shared_ptr<IUdevMonitor>> openMonitor(const std::string& source) = 0;
};

}  // namespace devio
