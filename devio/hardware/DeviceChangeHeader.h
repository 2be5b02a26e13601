#pragma once
/// \file
/// The part of a host device-change message that the buses read: what kind of
/// object changed and which one. Hosts fill it from their own notifications.

#include <array>
#include <cstdint>
#include <string>

namespace devio {

// Event codes of a device-change message.
inline constexpr unsigned kDeviceArrival = 0x8000;
inline constexpr unsigned kDeviceQueryRemove = 0x8001;
inline constexpr unsigned kDeviceQueryRemoveFailed = 0x8002;
inline constexpr unsigned kDeviceRemovePending = 0x8003;
inline constexpr unsigned kDeviceRemoveComplete = 0x8004;

// Kinds of object a message is about.
inline constexpr unsigned kDeviceTypeInterface = 5;  // a device interface, named by path and class
inline constexpr unsigned kDeviceTypeHandle = 6;     // an open device handle registered for removal

using InterfaceClassId = std::array<std::uint8_t, 16>;

struct DeviceChangeHeader {
    unsigned device_type = 0;
    // Interface messages: the interface class and the interface path.
    InterfaceClassId interface_class{};
    std::string path;
    // Handle messages: the registration and the device handle it watches.
    std::uintptr_t notification = 0;
    std::uintptr_t handle = 0;
};

}  // namespace devio
