#pragma once
// A udev monitor on subsystem hidraw as the host needs it: a descriptor to
// poll and a receive call.

#include <optional>

#include "devio/platform/linux/UdevHidrawInfo.h"

namespace devio {

class IUdevMonitor {
public:
    virtual ~IUdevMonitor() = default;
    // Readable when an event is waiting.
    virtual int fd() const = 0;
    // The next event; nothing when none is waiting (or it was not hidraw).
    virtual std::optional<UdevHidrawEvent> receive() = 0;
};

}  // namespace devio
