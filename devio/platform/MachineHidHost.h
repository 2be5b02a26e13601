#pragma once
// The HID host of the machine the program runs on. This is the one place
// that chooses it: a port to another system plugs its host in here.

#include <cstdint>
#include <memory>
#include <string>

namespace devio {

class IHidHost;

class MachineHidHost {
public:
    // Null when this build has no host for this system; problem then says why.
    // hintVendorId: the vendor whose devices the host may treat first.
    static std::shared_ptr<IHidHost> create(std::uint16_t hintVendorId, std::string& problem);
    // What a HID trace of this host holds, for the trace's header: what the
    // system gives of each node (a report descriptor, or only capabilities).
    static std::string traceSource();
};

}  // namespace devio
