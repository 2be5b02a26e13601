#pragma once
// The device side of a virtual HID device as the bridge drives it: plugged
// in with an identity and a report descriptor, taking the host's output
// reports and sending input reports. /dev/uhid implements it in the test VM;
// unit tests use an in-memory fake.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct VirtualHidIdentity {
    std::string name;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t version = 0;
};

// How the device reaches the host: plugged in by USB, or a classic
// Bluetooth HID device whose address the kernel shows as the node's uniq.
enum class VirtualHidBus { Usb, Bluetooth };

struct VirtualHidLink {
    VirtualHidBus bus = VirtualHidBus::Usb;
    std::string uniq;  // "aa:bb:cc:dd:ee:ff" on Bluetooth; empty on USB
};

class IVirtualHidDevice {
public:
    virtual ~IVirtualHidDevice() = default;

    // Plugs the device in; the error text says why not.
    virtual bool create(const VirtualHidIdentity& identity, const std::vector<std::uint8_t>& descriptor,
                        std::string* error) = 0;
    // Unplugs it; nothing when it is not plugged.
    virtual void destroy() = 0;
    virtual bool created() const = 0;
    // The next output report the host wrote (report id first); nothing after
    // the time limit, on failure or while not plugged.
    virtual std::optional<std::vector<std::uint8_t>> nextOutput(std::chrono::milliseconds timeout) = 0;
    // Sends one input report (report id first, full declared length).
    virtual bool sendInput(const std::vector<std::uint8_t>& report) = 0;
};

}  // namespace e2e
