/*
 * Builds the pair of factories a device manager needs over a HID host and hands it to the facade.
 * installThisMachine first creates this machine's host and leaves the facade untouched when none
 * exists.
 */
#include "devio/manager/HidHostSetup.h"

#include "devio/base/ConfigurationConstants.h"
#include "devio/hardware/HidHostBusFactory.h"
#include "devio/manager/CDevio.h"
#include "devio/platform/MachineHidHost.h"
#include "devio/protocol/ProtocolDeviceFactory.h"

namespace devio {

ManagerFactories HidHostSetup::factories(std::shared_ptr<IHidHost> host, std::shared_ptr<IDeviceFactory> devices) {
    // A null devices argument falls back to the library's own protocol-device factory.
    if (!devices) devices = std::make_shared<ProtocolDeviceFactory>();
    return {std::make_shared<HidHostBusFactory>(std::move(host)), std::move(devices)};
}

void HidHostSetup::install(std::shared_ptr<IHidHost> host) {
    CDevio::instance().set_factories(factories(std::move(host)));
}

bool HidHostSetup::installThisMachine(std::string& why) {
    std::shared_ptr<IHidHost> host = MachineHidHost::create(kVendorId, why);
    if (!host) return false;
    install(std::move(host));
    return true;
}

void HidHostSetup::uninstall() { CDevio::instance().set_factories({}); }

}  // namespace devio
