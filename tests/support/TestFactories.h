#pragma once
// The stack the tests build over a HID host (simulated or replayed): the
// library's buses over it, and protocol devices that time out quickly, or
// the given device factory (a double, or one that wraps what it is given).

#include <memory>

#include "devio/manager/HidHostSetup.h"
#include "devio/protocol/ProtocolDeviceFactory.h"
#include "tests/support/DeviceTimings.h"

namespace devio::test {

inline ManagerFactories test_factories(std::shared_ptr<IHidHost> host, std::shared_ptr<IDeviceFactory> devices = nullptr) {
    if (!devices) devices = std::make_shared<ProtocolDeviceFactory>(fast_timing());
    return HidHostSetup::factories(std::move(host), std::move(devices));
}

}  // namespace devio::test
