#pragma once
// What the simulated host presents and which faults it injects. Filled from
// a "key=value,key=value" text by ScenarioParser, or directly by tests.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devio/platform/HidTypes.h"

namespace sim {

using Millis = std::chrono::milliseconds;

enum class DeviceKind { Mouse, Tavro10Device, Receiver, Keyboard, WheelMouse };

// Interface: one node per HID interface carrying all its collections (as
// hidraw). Collections: one node per top-level collection sharing a parent
// instance (as the Windows HID class does).
enum class NodeLayout { Interface, Collections };

// The form of the I/O characteristic of a mouse on the GATT host.
enum class GattIo { Fixed, Variable };

enum class Silence { None, Application, Bootloader, All };

// Stall: the device is there but refuses the transfer (a retry may pass).
enum class WriteFault { None, Timeout, Error, Stall };

struct Scenario {
    std::vector<DeviceKind> devices{DeviceKind::Mouse};
    NodeLayout layout = NodeLayout::Interface;
    bool pointerNode = true;  // the mouse's own pointer interface
    // A mouse in application mode on the GATT host (Bluetooth Low Energy).
    std::optional<GattIo> gattMouse;
    bool bluetooth = false;   // the mouse comes over Bluetooth (simulated radio)

    // Firmware the mouse runs at start: BCD words as feature 0x0003 reports
    // them (0x2701 / 0x0006 formats as "127.1.6").
    std::uint16_t bcdVersion = 0x2701;
    std::uint16_t bcdBuild = 0x0006;
    bool startInBootloader = false;

    Millis plugDelay{0};
    Millis latency{0};
    unsigned dropEvery = 0;   // drop every n-th reply
    unsigned delayEvery = 0;  // delay every n-th reply by delayBy
    Millis delayBy{0};
    Silence silence = Silence::None;

    std::optional<std::uint16_t> errorFeature;  // every request to it fails
    std::uint8_t errorCode = 4;
    std::vector<std::uint16_t> missingFeatures;

    Millis dfuDelay{300};      // EnterDFU until the bootloader appears
    Millis restartDelay{300};  // DFURestart until the application appears
    unsigned dropPacket = 0;   // first arrival of this DFU packet is ignored
    unsigned errorPacket = 0;  // this DFU packet is answered with errorStatus
    std::uint8_t errorStatus = 5;
    unsigned errorTimes = 1;   // how many attempts see the error status
    unsigned unplugAtPacket = 0;
    std::optional<Millis> replugAfter;  // back as bootloader after an unplug
    bool refuseRestart = false;
    unsigned busyEvery = 0;    // every n-th packet answers "flash busy"
    Millis busyFor{5};

    // The receiver (devices=receiver): its slot count picks the product of
    // the receiver table, its paired devices fill the slots in order, and
    // its timed events count from the first request it sees.
    std::size_t receiverSlots = 6;
    std::vector<DeviceKind> paired{DeviceKind::Mouse, DeviceKind::Tavro10Device};
    std::optional<Millis> linkDropAt;   // the first paired device's link drops
    std::optional<Millis> linkBackAt;   // ... and comes back
    std::optional<Millis> registerZeroOverwriteAt;  // another program clears register 0x00
    unsigned receiverRefusals = 0;      // first reads of register 0x00 answered "busy"

    std::optional<devio::HostError> enumerateError;
    std::optional<devio::HostError> openError;
    WriteFault writeFault = WriteFault::None;

    // The host's lock scope (devio::IHidHost::lockScope). Empty: one of the
    // host's own, so simulated devices never share a lock with real ones or
    // with another process's; tests that model two programs on one device
    // give both the same.
    std::string lockScope;
};

}  // namespace sim
