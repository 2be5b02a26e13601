#pragma once
/// \file
/// What the device manager builds its buses with: the host's primary HID bus
/// and the filters it puts over it. Tests install doubles.

#include <memory>

#include "devio/Export.h"

namespace devio {

class IBusOwner;
class IHardwareBus;

class DEVIO_API IBusFactory {
public:
    virtual ~IBusFactory() = default;

    // The host's primary HID bus, owned by owner (kept weakly) and
    // initialised. Null on failure, with the reason in the thread's error record.
    virtual std::shared_ptr<IHardwareBus> make_primary_bus(const std::shared_ptr<IBusOwner>& owner) = 0;

    // A filter over bus that merges the pieces of one physical device.
    virtual std::shared_ptr<IHardwareBus> make_combiner_bus(const std::shared_ptr<IBusOwner>& owner,
                                                            std::shared_ptr<IHardwareBus> bus) = 0;

    // A filter over bus that follows Bluetooth pairing.
    virtual std::shared_ptr<IHardwareBus> make_pairing_bus(const std::shared_ptr<IBusOwner>& owner,
                                                           std::shared_ptr<IHardwareBus> bus) = 0;
};

}  // namespace devio
