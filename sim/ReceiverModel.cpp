/*
 * Simulates a wireless receiver that answers register requests at the direct index and forwards
 * requests for indices 1 to n to the paired devices' own models. The slots hold optional
 * PairedDevice entries sized from the product. Every public entry point takes the mutex, and the
 * private helpers ending in Locked or called from onOutputReport expect it already held. Scenario
 * events are scheduled on the first output report: their notifications are queued with a delay,
 * while their state changes are applied by a later request that arrives once they are due. The
 * run-time change methods return the report instead of queueing it.
 */
#include "sim/ReceiverModel.h"

#include <algorithm>

#include "devio/base/ConfigurationConstants.h"
#include "sim/KeyboardModel.h"
#include "sim/MouseApplicationModel.h"
#include "sim/MouseState.h"
#include "sim/Scenario.h"
#include "sim/Tavro10DeviceModel.h"
#include "sim/TavroFrame.h"
#include "sim/VendorHidLayout.h"
#include "sim/WheelMouseModel.h"

namespace sim {

namespace {

constexpr std::uint8_t kLinkNotEstablished = 0x40;

// The three value bytes of a register write sit at offsets 4 to 6.
std::array<std::uint8_t, 3> registerValue(const std::vector<std::uint8_t>& report) {
    return {report[4], report[5], report[6]};
}

}  // namespace

// Every slot starts empty.
ReceiverModel::ReceiverModel(ReceiverProduct product) : product_(product), slots_(product.slots) {}

// The slot count is the only key; when no entry matches, callers fall back to the default product.
std::optional<ReceiverProduct> ReceiverModel::productWithSlots(std::size_t slots) {
    for (const auto& entry : devio::kReceiverTable) {
        if (entry.slots == slots) return ReceiverProduct{entry.pid, entry.linkProtocol, entry.slots};
    }
    return std::nullopt;
}

// Each call creates a fresh model, and a mouse gets its own new MouseState, so two paired mice
// share nothing.
std::optional<PairedDevice> ReceiverModel::pairedDevice(DeviceKind kind, const std::shared_ptr<const Scenario>& scenario) {
    switch (kind) {
    case DeviceKind::Mouse:
        return PairedDevice{0x4001, "R88 Wireless", true,
                            std::make_shared<MouseApplicationModel>(std::make_shared<MouseState>(), scenario)};
    case DeviceKind::Tavro10Device:
        return PairedDevice{0x4002, "Tavro 1.0 Keyboard", true, std::make_shared<Tavro10DeviceModel>()};
    case DeviceKind::Keyboard:
        return PairedDevice{0x4003, KeyboardModel::kName, true, std::make_shared<KeyboardModel>(scenario, true)};
    case DeviceKind::WheelMouse:
        return PairedDevice{0x4004, WheelMouseModel::kName, true, std::make_shared<WheelMouseModel>(scenario, true)};
    case DeviceKind::Receiver:
        return std::nullopt;
    }
    return std::nullopt;
}

// Both kinds used here always yield a device, so dereferencing the optional is sound.
std::shared_ptr<ReceiverModel> ReceiverModel::withDefaultPairing(const std::shared_ptr<const Scenario>& scenario) {
    auto r = std::make_shared<ReceiverModel>();
    r->pair(0, *pairedDevice(DeviceKind::Mouse, scenario));
    r->pair(1, *pairedDevice(DeviceKind::Tavro10Device, scenario));
    return r;
}

// The slot counter advances only when a device is made, so Receiver entries in the list take no
// slot. Devices beyond the slot count are dropped silently by pair.
std::shared_ptr<ReceiverModel> ReceiverModel::fromScenario(const std::shared_ptr<const Scenario>& scenario) {
    const auto product = productWithSlots(scenario->receiverSlots);
    auto r = std::make_shared<ReceiverModel>(product ? *product : ReceiverProduct{kProductId, kLinkProtocol, kSlots});
    std::size_t slot = 0;
    for (const auto kind : scenario->paired) {
        if (auto device = pairedDevice(kind, scenario)) r->pair(slot++, std::move(*device));
    }
    r->refuseRegisterZeroReads(scenario->receiverRefusals);
    r->useScenarioEvents(scenario);
    return r;
}

// An out-of-range slot is ignored without error.
void ReceiverModel::pair(std::size_t slot, PairedDevice device) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (slot < slots_.size()) slots_[slot] = std::move(device);
}

void ReceiverModel::refuseRegisterZeroReads(unsigned n) {
    std::lock_guard<std::mutex> guard(mutex_);
    refusals_ = n;
}

void ReceiverModel::limitArrivals(std::optional<std::size_t> n) {
    std::lock_guard<std::mutex> guard(mutex_);
    arrivalLimit_ = n;
}

void ReceiverModel::useScenarioEvents(std::shared_ptr<const Scenario> scenario) {
    std::lock_guard<std::mutex> guard(mutex_);
    scenario_ = std::move(scenario);
}

DeviceIdentity ReceiverModel::identity() const {
    return {devio::kVendorId, product_.productId, 0x0300, u"R88 Receiver", DeviceMode::Other};
}

std::vector<SimInterface> ReceiverModel::interfaces() const { return {VendorHidLayout::vendorInterface()}; }

std::vector<std::uint8_t> ReceiverModel::connectionNotification(std::size_t slot) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return connectionNotificationLocked(slot);
}

// The slot must hold a device, because its connected flag is read directly.
std::vector<std::uint8_t> ReceiverModel::connectionNotificationLocked(std::size_t slot) const {
    return linkNotificationLocked(slot, slots_[slot]->connected);
}

// Slot 0 with wireless PID 0x4001 and a dropped link gives index 1, sub id 0x41, the product's
// link byte and parameters {0x40, 0x01, 0x40}. An empty slot reports PID 0.
std::vector<std::uint8_t> ReceiverModel::linkNotificationLocked(std::size_t slot, bool connected) const {
    const auto pid = slots_[slot] ? slots_[slot]->wirelessPid : std::uint16_t{0};
    const std::uint8_t flags = connected ? 0x00 : kLinkNotEstablished;
    return TavroFrame::frame(TavroFrame::kShortId, static_cast<std::uint8_t>(slot + 1), 0x41, product_.linkProtocol,
                             {flags, static_cast<std::uint8_t>(pid), static_cast<std::uint8_t>(pid >> 8)});
}

// ---- run-time changes ----

std::vector<std::uint8_t> ReceiverModel::setLink(std::size_t slot, bool connected) {
    std::lock_guard<std::mutex> guard(mutex_);
    // An empty or out-of-range slot yields an empty report, and nothing changes.
    if (slot >= slots_.size() || !slots_[slot]) return {};
    slots_[slot]->connected = connected;
    return connectionNotificationLocked(slot);
}

std::vector<std::uint8_t> ReceiverModel::pairNow(std::size_t slot, PairedDevice device) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (slot >= slots_.size()) return {};
    slots_[slot] = std::move(device);
    return connectionNotificationLocked(slot);
}

std::vector<std::uint8_t> ReceiverModel::unpairNow(std::size_t slot) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (slot >= slots_.size() || !slots_[slot]) return {};
    slots_[slot].reset();
    // The 0x40 notification uses address 0x02 and zero parameters, the same frame writeRegister
    // sends when unpairing through register 0xB2.
    return TavroFrame::frame(TavroFrame::kShortId, static_cast<std::uint8_t>(slot + 1), 0x40, 0x02, {0, 0, 0});
}

std::vector<std::uint8_t> ReceiverModel::deviceNotification(std::size_t slot, std::uint8_t subId,
                                                            std::array<std::uint8_t, 4> params) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (slot >= slots_.size() || !slots_[slot]) return {};
    return TavroFrame::frame(TavroFrame::kShortId, static_cast<std::uint8_t>(slot + 1), subId, params[0],
                             {params[1], params[2], params[3]});
}

std::vector<std::uint8_t> ReceiverModel::overwriteRegisterZero(std::array<std::uint8_t, 3> value) {
    std::lock_guard<std::mutex> guard(mutex_);
    reg00_ = value;
    // The frame matches the acknowledgement of a register 0x00 write at the direct index, with no
    // parameters.
    return TavroFrame::frame(TavroFrame::kShortId, TavroFrame::kDirectIndex, 0x80, 0x00, {});
}

std::vector<std::uint8_t> ReceiverModel::wirelessStatus(std::size_t slot, bool reconnect, bool configNeeded,
                                                        bool powerSwitch) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (slot >= slots_.size() || !slots_[slot]) return {};
    // Only input-device models produce a wireless status. For others, or when the model returns
    // nothing, the result is empty.
    auto input = std::dynamic_pointer_cast<InputDeviceModel>(slots_[slot]->model);
    if (!input) return {};
    auto report = input->wirelessStatus(reconnect, configNeeded, powerSwitch);
    // The model builds the report for itself, so its index byte is replaced with the 1-based slot
    // index.
    if (!report.empty()) report[1] = static_cast<std::uint8_t>(slot + 1);
    return report;
}

std::array<std::uint8_t, 3> ReceiverModel::registerZero() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return reg00_;
}

std::array<std::uint8_t, 3> ReceiverModel::registerThree() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return reg03_;
}

// ---- scenario events ----

void ReceiverModel::addTimedChange(DeviceActions& actions, Millis after, std::vector<std::uint8_t> report,
                                   std::function<void()> apply) {
    timed_.push_back({after, std::move(apply)});
    actions.notify(std::move(report), after);
}

void ReceiverModel::scheduleTimedChanges(DeviceActions& actions) {
    // This runs only on the first request; firstRequest_ is set even when there is no scenario or
    // slot 0 is empty, so a scenario set after that point never gets scheduled.
    if (firstRequest_) return;
    firstRequest_ = Clock::now();
    if (!scenario_ || slots_.empty() || !slots_[0]) return;
    if (scenario_->linkDropAt) {
        addTimedChange(actions, *scenario_->linkDropAt, linkNotificationLocked(0, false),
                       [this] { if (slots_[0]) slots_[0]->connected = false; });
    }
    if (scenario_->linkBackAt) {
        addTimedChange(actions, *scenario_->linkBackAt, linkNotificationLocked(0, true),
                       [this] { if (slots_[0]) slots_[0]->connected = true; });
    }
    if (scenario_->registerZeroOverwriteAt) {
        addTimedChange(actions, *scenario_->registerZeroOverwriteAt,
                       TavroFrame::frame(TavroFrame::kShortId, TavroFrame::kDirectIndex, 0x80, 0x00, {}),
                       [this] { reg00_ = {}; });
    }
}

// A change is applied only by a request that arrives at least its delay after the first request,
// and it runs once. Until such a request comes, the slot state lags behind the notification
// already sent.
void ReceiverModel::applyDueChanges() {
    if (!firstRequest_) return;
    const auto now = Clock::now();
    for (auto& change : timed_) {
        if (change.done || *firstRequest_ + change.after > now) continue;
        change.apply();
        change.done = true;
    }
}

// ---- requests ----

void ReceiverModel::onOutputReport(const std::vector<std::uint8_t>& report, DeviceActions& actions) {
    // A report shorter than a short frame gets no reply.
    if (report.size() < TavroFrame::kShortLength) return;
    std::lock_guard<std::mutex> guard(mutex_);
    scheduleTimedChanges(actions);
    applyDueChanges();
    const std::uint8_t index = report[1];
    if (index == TavroFrame::kDirectIndex) {
        receiverRequest(report, actions);
    } else if (index >= 1 && index <= slots_.size()) {
        forward(index - 1u, report, actions);
    }
}

void ReceiverModel::forward(std::size_t slot, const std::vector<std::uint8_t>& report, DeviceActions& actions) {
    if (!slots_[slot] || !slots_[slot]->connected) {
        actions.reply(TavroFrame::error10(report, kErrNotConnected));
        return;
    }
    // The device model sees the request at the direct index, as if plugged in directly. Its
    // replies are then renumbered, so slot 2 answers at index 3.
    auto direct = report;
    direct[1] = TavroFrame::kDirectIndex;
    DeviceActions inner;
    slots_[slot]->model->onOutputReport(direct, inner);
    for (auto& r : inner.reports) {
        r.bytes[1] = static_cast<std::uint8_t>(slot + 1);
        actions.reports.push_back(std::move(r));
    }
    // A paired device that restarts stays behind the receiver; departures are not carried over.
}

void ReceiverModel::receiverRequest(const std::vector<std::uint8_t>& report, DeviceActions& actions) {
    switch (report[2]) {
    case 0x80: writeRegister(report, actions); return;
    case 0x81: readRegister(report, actions); return;
    case 0x83: readLongRegister(report, actions); return;
    default: actions.reply(TavroFrame::error10(report, TavroFrame::kErrUnknown));
    }
}

void ReceiverModel::writeRegister(const std::vector<std::uint8_t>& report, DeviceActions& actions) {
    // The acknowledgement echoes the index and the register address, with no parameters.
    const auto ack = [&] { actions.reply(TavroFrame::frame(TavroFrame::kShortId, report[1], 0x80, report[3], {})); };
    switch (report[3]) {
    case 0x00:
        reg00_ = registerValue(report);
        ack();
        return;
    case 0x02:
        // A fake arrival needs parameter byte 0x02; any other value is refused.
        if (report[4] != 0x02) return actions.reply(TavroFrame::error10(report, kErrInvalidValue));
        // sent counts only notified slots, so once the limit is reached every remaining slot is
        // skipped. With limit 1 and slots 0 and 2 paired, only slot 0 is announced.
        for (std::size_t s = 0, sent = 0; s < slots_.size(); ++s) {
            if (!slots_[s] || (arrivalLimit_ && sent == *arrivalLimit_)) continue;
            actions.notify(connectionNotificationLocked(s));
            ++sent;
        }
        ack();
        return;
    case 0x03:
        reg03_ = registerValue(report);
        ack();
        return;
    case 0xB2:
        // Value 1 opens the lock and 2 closes it. The 0x4A notification carries 1 for open and 0
        // for closed after the acknowledgement.
        if (report[4] == 0x01 || report[4] == 0x02) {
            lockOpen_ = report[4] == 0x01;
            ack();
            actions.notify(TavroFrame::frame(TavroFrame::kShortId, TavroFrame::kDirectIndex, 0x4A,
                                             static_cast<std::uint8_t>(lockOpen_ ? 1 : 0), {0, 0, 0}));
            return;
        }
        // Value 3 unpairs the device at the 1-based index in byte 5. An empty or out-of-range
        // index falls through to the invalid-value error.
        if (report[4] == 0x03 && report[5] >= 1 && report[5] <= slots_.size() && slots_[report[5] - 1u]) {
            slots_[report[5] - 1u].reset();
            ack();
            actions.notify(TavroFrame::frame(TavroFrame::kShortId, report[5], 0x40, 0x02, {0, 0, 0}));
            return;
        }
        actions.reply(TavroFrame::error10(report, kErrInvalidValue));
        return;
    default:
        actions.reply(TavroFrame::error10(report, kErrInvalidAddress));
    }
}

void ReceiverModel::readRegister(const std::vector<std::uint8_t>& report, DeviceActions& actions) {
    std::vector<std::uint8_t> value;
    switch (report[3]) {
    case 0x00:
        // Each refused read uses up one refusal, so with n refusals read n+1 is the first to
        // succeed.
        if (refusals_ > 0) {
            --refusals_;
            actions.reply(TavroFrame::error10(report, kErrBusy));
            return;
        }
        value = {reg00_[0], reg00_[1], reg00_[2]};
        break;
    case 0x03: value = {reg03_[0], reg03_[1], reg03_[2]}; break;
    case 0x02: {
        std::uint8_t connected = 0;
        // The middle byte counts connected slots; two of three paired devices connected gives {0,
        // 2, 0}.
        for (const auto& s : slots_) connected = static_cast<std::uint8_t>(connected + (s && s->connected ? 1 : 0));
        value = {0, connected, 0};
        break;
    }
    default:
        actions.reply(TavroFrame::error10(report, kErrInvalidAddress));
        return;
    }
    actions.reply(TavroFrame::frame(TavroFrame::kShortId, report[1], 0x81, report[3], value));
}

void ReceiverModel::readLongRegister(const std::vector<std::uint8_t>& report, DeviceActions& actions) const {
    if (report[3] == 0xB3) {
        // The value holds at least six bytes. Byte s is s+1 when the slot is paired, else 0, so
        // six slots with 0 and 1 paired give {1, 2, 0, 0, 0, 0}.
        std::vector<std::uint8_t> counters(std::max<std::size_t>(slots_.size(), 6), 0);
        for (std::size_t s = 0; s < slots_.size(); ++s) {
            counters[s] = slots_[s] ? static_cast<std::uint8_t>(s + 1) : 0;
        }
        actions.reply(TavroFrame::frame(TavroFrame::kLongId, report[1], 0x83, 0xB3, counters));
        return;
    }
    // Byte 4 is 0x40 plus the slot. A byte below 0x40 wraps this subtraction, and the check for at
    // least 0x40 that follows rejects it.
    const std::size_t slot = static_cast<std::size_t>(report[4]) - 0x40;
    if (report[3] == 0xB5 && report[4] >= 0x40 && slot < slots_.size() && slots_[slot]) {
        const auto& name = slots_[slot]->name;
        // The value echoes the address byte, then gives the name length and the name's bytes, so
        // "R88 Wireless" yields 14 bytes.
        std::vector<std::uint8_t> value(2 + name.size());
        value[0] = report[4];
        value[1] = static_cast<std::uint8_t>(name.size());
        std::copy(name.begin(), name.end(), value.begin() + 2);
        actions.reply(TavroFrame::frame(TavroFrame::kLongId, report[1], 0x83, 0xB5, value));
        return;
    }
    actions.reply(TavroFrame::error10(report, kErrInvalidAddress));
}

}  // namespace sim
