#pragma once
// The Tavro 1.0 register commands by which a receiver bus enumerates its
// paired devices: the fake-arrival request, the connection count and the
// name of a paired device.

#include <string>

namespace devio {

class VarnelBus;

class TVR10Command {
public:
    // Register 0x02 write [0x02, 0, 0]: the receiver sends a 0x41 per paired device.
    static bool set_receiver_connection_state(VarnelBus* bus);
    // Register 0x02 read: count from byte 5, second from byte 6 (either may be null).
    static bool read_receiver_connection_state(VarnelBus* bus, int* count, int* second);
    // Long register 0xB5 with p0 = 0x40 + slot: the paired device's name.
    static bool read_receiver_paired_device_name(VarnelBus* bus, int slot, std::string* name);
};

}  // namespace devio
