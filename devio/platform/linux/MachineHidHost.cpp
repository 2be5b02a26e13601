#include "devio/platform/MachineHidHost.h"

#include "devio/platform/linux/LinuxHidHost.h"

namespace devio {

std::shared_ptr<IHidHost> MachineHidHost::create(std::uint16_t hintVendorId, std::string& problem) {
    std::shared_ptr<IHidHost> host = LinuxHidHost::create(hintVendorId);
    if (!host) problem = "the Linux HID host could not be set up";
    return host;
}

}  // namespace devio
