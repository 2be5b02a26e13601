#pragma once
/// \file
/// The two factories a device manager builds with: its buses (hardware layer)
/// and the protocol devices on them (protocol layer).

#include <memory>

#include "devio/hardware/IBusFactory.h"
#include "devio/protocol/IDeviceFactory.h"

namespace devio {

struct ManagerFactories {
    std::shared_ptr<IBusFactory> buses;
    std::shared_ptr<IDeviceFactory> devices;
};

}  // namespace devio
