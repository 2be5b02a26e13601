/*
 * Builds the three buses of IBusFactory, each handed the same owner; only the primary bus depends
 * on the host.
 */
#include "devio/hardware/HidHostBusFactory.h"

#include "devio/base/ThreadError.h"
#include "devio/hardware/CombinerBus.h"
#include "devio/hardware/PairingBus.h"

namespace devio {

HidHostBusFactory::HidHostBusFactory(std::shared_ptr<IHidHost> host, Win32Bus::Timing timing)
    : host_(std::move(host)), timing_(timing) {}

std::shared_ptr<IHardwareBus> HidHostBusFactory::make_primary_bus(const std::shared_ptr<IBusOwner>& owner) {
    // Without a host no bus can be made; the null result comes with BusUnavailable in the thread's
    // error record, as IBusFactory asks of a failed primary bus.
    if (!host_) {
        set_thread_error(BusUnavailable);
        return nullptr;
    }
    return Win32Bus::create(owner, host_, timing_);
}

std::shared_ptr<IHardwareBus> HidHostBusFactory::make_combiner_bus(const std::shared_ptr<IBusOwner>& owner,
                                                                   std::shared_ptr<IHardwareBus> bus) {
    return CombinerBus::create(owner, std::move(bus));
}

std::shared_ptr<IHardwareBus> HidHostBusFactory::make_pairing_bus(const std::shared_ptr<IBusOwner>& owner,
                                                                  std::shared_ptr<IHardwareBus> bus) {
    return PairingBus::create(owner, std::move(bus));
}

}  // namespace devio
