/*
 * Builds the Windows HID host; when none results, sets problem and returns the empty pointer.
 */
#include "app/platform/HostHidHost.h"

#include "devio/platform/windows/WindowsHidHost.h"

namespace r88app::platform {

std::shared_ptr<devio::IHidHost> HostHidHost::create(std::string& problem) {
    std::shared_ptr<devio::IHidHost> host = devio::WindowsHidHost::create();
    if (!host) problem = "the Windows HID host could not be set up";
    return host;
}

}  // namespace r88app::platform
