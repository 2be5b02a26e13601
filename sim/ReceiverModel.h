#pragma once
// A wireless receiver speaking Tavro 1.0 registers (0x00, 0x02, 0x03, 0xB2,
// 0xB3, 0xB5) with paired devices behind it. Requests to device index 1..n
// go to the paired device's own model; its replies come back with that
// index. Fake arrival (register 0x02 write) sends one 0x41 per paired device
// before its reply; unpairing sends 0x40; opening or closing the lock 0x4A.
// Tests and scenarios change it at run time (links dropping and coming back,
// devices paired and unpaired, another program writing register 0x00); each
// change returns the report the receiver sends about it. Thread-safe.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/DeviceModel.h"
#include "sim/Scenario.h"

namespace sim {

struct PairedDevice {
    std::uint16_t wirelessPid = 0;
    std::string name;
    bool connected = true;
    std::shared_ptr<IDeviceModel> model;  // answers at index 0xFF
};

// A product of the receiver table.
struct ReceiverProduct {
    std::uint16_t productId = 0;
    std::uint8_t linkProtocol = 0;
    std::size_t slots = 0;
};

class ReceiverModel : public IDeviceModel {
public:
    static constexpr std::uint16_t kProductId = 0x0010;  // 6 slots, link byte 0x04
    static constexpr std::uint8_t kLinkProtocol = 0x04;
    static constexpr std::size_t kSlots = 6;
    static constexpr std::uint8_t kErrInvalidAddress = 2;
    static constexpr std::uint8_t kErrInvalidValue = 3;
    static constexpr std::uint8_t kErrNotConnected = 9;
    static constexpr std::uint8_t kErrBusy = 4;

    explicit ReceiverModel(ReceiverProduct product = {kProductId, kLinkProtocol, kSlots});
    // The first product of the receiver table with this many slots (empty when none has).
    static std::optional<ReceiverProduct> productWithSlots(std::size_t slots);
    // A receiver with the default pairing: a mouse in slot 0 and a 1.0
    // keyboard in slot 1.
    static std::shared_ptr<ReceiverModel> withDefaultPairing(const std::shared_ptr<const Scenario>& scenario);
    // The receiver of a scenario: its slot count, paired devices and timed events.
    static std::shared_ptr<ReceiverModel> fromScenario(const std::shared_ptr<const Scenario>& scenario);
    // A paired device of one of the models the simulated host knows.
    static std::optional<PairedDevice> pairedDevice(DeviceKind kind, const std::shared_ptr<const Scenario>& scenario);

    void pair(std::size_t slot, PairedDevice device);
    const ReceiverProduct& product() const { return product_; }

    DeviceIdentity identity() const override;
    std::vector<SimInterface> interfaces() const override;
    void onOutputReport(const std::vector<std::uint8_t>& report, DeviceActions& actions) override;

    // Connection notification of a slot as the receiver sends it.
    std::vector<std::uint8_t> connectionNotification(std::size_t slot) const;

    // ---- run-time changes; each returns what the receiver sends about it ----
    // The link of a paired device drops or comes back: its 0x41 notification.
    std::vector<std::uint8_t> setLink(std::size_t slot, bool connected);
    // A device paired into a slot (replacing any): its 0x41 notification.
    std::vector<std::uint8_t> pairNow(std::size_t slot, PairedDevice device);
    // The device of a slot is unpaired: the 0x40 notification.
    std::vector<std::uint8_t> unpairNow(std::size_t slot);
    // A 1.0 notification (0x49, 0x4B, ...) a paired device sends about itself; empty for an empty slot.
    std::vector<std::uint8_t> deviceNotification(std::size_t slot, std::uint8_t subId, std::array<std::uint8_t, 4> params);
    // Another program writes register 0x00: the write's reply, which every reader sees.
    std::vector<std::uint8_t> overwriteRegisterZero(std::array<std::uint8_t, 3> value);
    // The wireless status notification of a paired 2.0 device; empty when it has none.
    std::vector<std::uint8_t> wirelessStatus(std::size_t slot, bool reconnect, bool configNeeded, bool powerSwitch);

    std::array<std::uint8_t, 3> registerZero() const;
    std::array<std::uint8_t, 3> registerThree() const;
    // The first n reads of register 0x00 are answered with a busy error.
    void refuseRegisterZeroReads(unsigned n);
    // A fake-arrival request is answered with at most n connection notifications.
    void limitArrivals(std::optional<std::size_t> n);
    // Plays the scenario's timed events (link-drop-at, link-back-at, reg0-overwrite-at).
    void useScenarioEvents(std::shared_ptr<const Scenario> scenario);

private:
    using Clock = std::chrono::steady_clock;
    struct TimedChange {
        Clock::duration after;
        std::function<void()> apply;  // under the lock
        bool done = false;
    };

    void receiverRequest(const std::vector<std::uint8_t>& report, DeviceActions& actions);
    void writeRegister(const std::vector<std::uint8_t>& report, DeviceActions& actions);
    void readRegister(const std::vector<std::uint8_t>& report, DeviceActions& actions);
    void readLongRegister(const std::vector<std::uint8_t>& report, DeviceActions& actions) const;
    void forward(std::size_t slot, const std::vector<std::uint8_t>& report, DeviceActions& actions);
    std::vector<std::uint8_t> connectionNotificationLocked(std::size_t slot) const;
    // Scenario events: scheduled at the first request, their state applied when due.
    void scheduleTimedChanges(DeviceActions& actions);
    void applyDueChanges();
    void addTimedChange(DeviceActions& actions, Millis after, std::vector<std::uint8_t> report,
                        std::function<void()> apply);
    std::vector<std::uint8_t> linkNotificationLocked(std::size_t slot, bool connected) const;

    const ReceiverProduct product_;
    mutable std::mutex mutex_;
    std::array<std::uint8_t, 3> reg00_{};
    std::array<std::uint8_t, 3> reg03_{};
    std::vector<std::optional<PairedDevice>> slots_;
    bool lockOpen_ = false;
    unsigned refusals_ = 0;
    std::optional<std::size_t> arrivalLimit_;
    std::shared_ptr<const Scenario> scenario_;  // its timed events, when made from one
    std::optional<Clock::time_point> firstRequest_;
    std::vector<TimedChange> timed_;
};

}  // namespace sim
