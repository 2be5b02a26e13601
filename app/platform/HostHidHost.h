#pragma once
// The HID host of the machine the updater runs on. This is the one place
// that chooses it: a port to another system plugs its host in here.

#include <memory>
#include <string>

namespace devio {
class IHidHost;
}

namespace r88app::platform {

class HostHidHost {
public:
    // Null when this build has no host for this system; problem then says why.
    static std::shared_ptr<devio::IHidHost> create(std::string& problem);
};

}  // namespace r88app::platform
