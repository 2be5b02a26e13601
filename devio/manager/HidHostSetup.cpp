#include "devio/manager/HidHostSetup.h"

#include "devio/hardware/HidHostHardwareFactory.h"
#include "devio/manager/CDevio.h"
#include "devio/protocol/ProtocolDeviceFactory.h"

namespace devio {

std::shared_ptr<IHardwareFactory> HidHostSetup::factory(std::shared_ptr<IHidHost> host,
                                                        std::shared_ptr<IHardwareFactory> devices) {
    if (!devices) devices = std::make_shared<ProtocolDeviceFactory>();
    return std::make_shared<HidHostHardwareFactory>(std::move(host), std::move(devices));
}

void HidHostSetup::install(std::shared_ptr<IHidHost> host) {
    CDevio::instance().set_hardware_factory(factory(std::move(host)));
}

void HidHostSetup::uninstall() { CDevio::instance().set_hardware_factory(nullptr); }

}  // namespace devio
