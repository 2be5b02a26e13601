#pragma once
/// \file
/// What a bus needs from the device manager that owns it.

#include "devio/Export.h"
#include "devio/base/ConfigItem.h"

namespace devio {

/// What a bus needs from the device manager that owns it: its configuration
/// items, read by name, and a place for errors no caller will hear of. Buses
/// hold their owner weakly; nothing else of the manager is theirs to use.
class DEVIO_API IBusOwner {
public:
    virtual ~IBusOwner() = default;

    /// Whether the item is on; false when it is off or cannot be read. Any thread.
    virtual bool config_enabled(ConfigItem item) = 0;
    /// Raises UnreportedError from the calling thread's error record, if any.
    virtual void report_unreported_error(const char* context) = 0;
};

}  // namespace devio
