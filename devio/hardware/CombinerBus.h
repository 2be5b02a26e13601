#pragma once
// Filter over the primary bus: passes complete hardware devices through and
// merges the pieces that share a group key into one CombinerDevice, which it
// announces once every report kind of the device is present.

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "devio/base/Producer.h"
#include "devio/base/Subscriber.h"
#include "devio/hardware/CombinerDevice.h"
#include "devio/hardware/IHardwareBus.h"

namespace devio {

class IBusOwner;

class CombinerBus : public IHardwareBus,
                    public Producer<IHardwareBus::PlugUnplug>,
                    public Subscriber<IHardwareBus::PlugUnplug>,
                    public std::enable_shared_from_this<CombinerBus> {
public:
    static std::shared_ptr<CombinerBus> create(std::weak_ptr<IBusOwner> owner,
                                               std::shared_ptr<IHardwareBus> underlying);

    CombinerBus(std::weak_ptr<IBusOwner> owner, std::shared_ptr<IHardwareBus> underlying);
    ~CombinerBus() override;
    CombinerBus(const CombinerBus&) = delete;
    CombinerBus& operator=(const CombinerBus&) = delete;

    std::vector<std::shared_ptr<IHardwareDevice>> devices() override;
    std::vector<std::shared_ptr<IBluetoothBus>> bluetooth_busses() override;
    std::vector<std::shared_ptr<IHardwareSecondaryBus>> secondary_busses() override;

    // Events of the underlying bus (through the run loop).
    void onPlug(std::shared_ptr<IHardwareDevice> piece) override;
    void onUnplug(std::shared_ptr<IHardwareDevice> piece) override;
    void onPowerChange(bool standBy) override;

    std::shared_ptr<IHardwareBus> underlying() const { return underlying_; }
    std::shared_ptr<IHardwareBus> underlying_bus() override { return underlying_; }
    // The combined devices known now, whole or not.
    std::vector<std::shared_ptr<CombinerDevice>> combined_devices();

protected:
    bool on_subscribe(IHardwareBus::PlugUnplug* subscriber) override;

private:
    struct PathLess {
        bool operator()(const std::shared_ptr<CombinerDevice>& a, const std::shared_ptr<CombinerDevice>& b) const {
            return a->path() < b->path();
        }
    };

    bool subscribe_underlying();
    void produce_plug(const std::shared_ptr<IHardwareDevice>& device);
    void produce_unplug(const std::shared_ptr<IHardwareDevice>& device);

    const std::weak_ptr<IBusOwner> owner_;
    const std::shared_ptr<IHardwareBus> underlying_;

    // Callers of devices() and the run-loop thread both change the set;
    // recursive because announcing a device may call back into devices().
    std::recursive_mutex mutex_;
    std::set<std::shared_ptr<CombinerDevice>, PathLess> combined_;
};

}  // namespace devio
