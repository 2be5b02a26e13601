#pragma once
/// \file
/// A source of hardware devices: lists what is present and reports arrivals,
/// removals and host resume through PlugUnplug.

#include <memory>
#include <string>
#include <vector>

#include "devio/Export.h"

namespace devio {

class IHardwareDevice;
class IHardwareSecondaryBus;
class IBluetoothBus;

class DEVIO_API IHardwareBus {
public:
    class PlugUnplug {
    public:
        virtual void onPlug(std::shared_ptr<IHardwareDevice> /*device*/) {}
        // A fresh, unopened device for the path that left: match by path().
        virtual void onUnplug(std::shared_ptr<IHardwareDevice> /*device*/) {}
        // standBy false: the host resumed from sleep.
        virtual void onPowerChange(bool /*standBy*/) {}
        virtual ~PlugUnplug() = default;
    };

    virtual ~IHardwareBus() = default;

    virtual std::vector<std::shared_ptr<IHardwareDevice>> devices() = 0;
    virtual int reserved_query() { return 0; }
    virtual std::vector<std::shared_ptr<IBluetoothBus>> bluetooth_busses() { return {}; }
    virtual void persistent_data_directory(std::string /*dir*/) {}
    // One physical device shows up as several hardware devices to be merged.
    virtual bool needs_combiner() { return false; }
    // Buses that this bus feeds with host device-change messages.
    virtual std::vector<std::shared_ptr<IHardwareSecondaryBus>> secondary_busses() { return {}; }
    virtual void refresh() {}
    // After the host resumed from sleep: enumerates again and raises
    // PlugUnplug for what changed meanwhile. By default a new enumeration
    // whose list is dropped (a bus whose changes are raised as they happen).
    virtual void enumerate_after_resume() { (void)devices(); }
    /// A filter over another bus (the combiner, the pairing bus): that bus.
    /// The devices it passes through unchanged name that bus as theirs.
    virtual std::shared_ptr<IHardwareBus> underlying_bus() { return nullptr; }
};

}  // namespace devio
