#pragma once
// The buses over a HID host: the primary bus is a Win32Bus over the host,
// the combiner a CombinerBus, the pairing filter a PairingBus.

#include <memory>

#include "devio/hardware/IBusFactory.h"
#include "devio/hardware/Win32Bus.h"
#include "devio/platform/HidHost.h"

namespace devio {

class HidHostBusFactory : public IBusFactory {
public:
    explicit HidHostBusFactory(std::shared_ptr<IHidHost> host, Win32Bus::Timing timing = {});

    std::shared_ptr<IHardwareBus> make_primary_bus(const std::shared_ptr<IBusOwner>& owner) override;
    std::shared_ptr<IHardwareBus> make_combiner_bus(const std::shared_ptr<IBusOwner>& owner,
                                                    std::shared_ptr<IHardwareBus> bus) override;
    std::shared_ptr<IHardwareBus> make_pairing_bus(const std::shared_ptr<IBusOwner>& owner,
                                                   std::shared_ptr<IHardwareBus> bus) override;

private:
    const std::shared_ptr<IHidHost> host_;
    const Win32Bus::Timing timing_;
};

}  // namespace devio
