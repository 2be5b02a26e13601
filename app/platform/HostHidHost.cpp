/*
 * Creates the Linux HID host for the product's vendor id. problem is set only when that returns
 * null, and otherwise left as it was.
 */
#include "app/platform/HostHidHost.h"

#include "devio/base/ConfigurationConstants.h"
#include "devio/platform/linux/LinuxHidHost.h"

namespace r88app::platform {

std::shared_ptr<devio::IHidHost> HostHidHost::create(std::string& problem) {
    std::shared_ptr<devio::IHidHost> host = devio::LinuxHidHost::create(devio::kVendorId);
    if (!host) problem = "the Linux HID host could not be set up";
    return host;
}

}  // namespace r88app::platform
