#pragma once
// Values that identify the maker's products. The numbers are development
// placeholders; a product build overrides them through CMake
// (cmake/ProductIds.cmake), which passes them in as compile definitions.

#include <array>
#include <cstdint>

#ifndef R88_VENDOR_ID
#define R88_VENDOR_ID 0x1209
#endif
#ifndef R88_TARGET_APPLICATION_PID
#define R88_TARGET_APPLICATION_PID 0x0001
#endif
#ifndef R88_TARGET_BOOTLOADER_PID
#define R88_TARGET_BOOTLOADER_PID 0x0002
#endif
#ifndef R88_LONG_ONLY_PID
#define R88_LONG_ONLY_PID 0x0003
#endif

// The maker's GATT service and its input/output characteristic (fixed- and
// variable-length form), lower case as hosts report UUIDs.
#ifndef R88_GATT_SERVICE_UUID
#define R88_GATT_SERVICE_UUID "5f2c8e41-93ab-4d67-b0c5-3e7a19d41209"
#endif
#ifndef R88_GATT_IO_FIXED_UUID
#define R88_GATT_IO_FIXED_UUID "00010000-0000-1000-8000-6c3a9e5f1209"
#endif
#ifndef R88_GATT_IO_VARIABLE_UUID
#define R88_GATT_IO_VARIABLE_UUID "00010001-0000-1000-8000-6c3a9e5f1209"
#endif

namespace devio {

inline constexpr std::uint16_t kVendorId = R88_VENDOR_ID;
inline constexpr std::uint16_t kTargetApplicationPid = R88_TARGET_APPLICATION_PID;
inline constexpr std::uint16_t kTargetBootloaderPid = R88_TARGET_BOOTLOADER_PID;
inline constexpr std::uint16_t kLongOnlyPid = R88_LONG_ONLY_PID;
// The development placeholders (a vendor id shared by test devices), not a
// product's own ids: such a build is for the simulated mouse and testing.
inline constexpr bool kPlaceholderIds = kVendorId == 0x1209 && kTargetApplicationPid == 0x0001 &&
                                        kTargetBootloaderPid == 0x0002;

inline constexpr const char* kGattInterfaceGuid = R88_GATT_SERVICE_UUID;
inline constexpr const char* kGattIoFixedUuid = R88_GATT_IO_FIXED_UUID;
inline constexpr const char* kGattIoVariableUuid = R88_GATT_IO_VARIABLE_UUID;

struct PidRange {
    std::uint16_t first;
    std::uint16_t last;
    constexpr bool contains(std::uint16_t pid) const { return pid >= first && pid <= last; }
};
inline constexpr PidRange kReceiverPidRange{0x0010, 0x001F};

// A receiver's link protocol byte and slot count, by product id (ascending).
struct ReceiverTableEntry {
    std::uint16_t pid;
    std::uint8_t linkProtocol;
    unsigned slots;
};
inline constexpr std::array<ReceiverTableEntry, 8> kReceiverTable{{
    {0x0010, 0x04, 6},
    {0x0011, 0x04, 2},
    {0x0012, 0x0A, 2},
    {0x0013, 0x0C, 1},
    {0x0014, 0x0C, 7},
    {0x0015, 0x0C, 1},
    {0x0016, 0x0D, 1},
    {0x0017, 0x04, 1},
}};

// The receivers whose devices share one cross-process exchange mutex.
inline constexpr std::array<std::uint16_t, 3> kReceiverPids{0x0010, 0x0011, 0x0012};

}  // namespace devio
