#include <algorithm>
#include "sim/ReceiverModel.h"

#include "devio/base/ConfigurationConstants.h"
#include "sim/MouseApplicationModel.h"
#include "sim/MouseState.h"
#include "sim/Scenario.h"
#include "sim/Tavro10DeviceModel.h"
#include "sim/TavroFrame.h"
#include "sim/VendorHidLayout.h"

namespace sim {

ReceiverModel::ReceiverModel() = default;

std::shared_ptr<ReceiverModel> ReceiverModel::withDefaultPairing(const std::shared_ptr<const Scenario>& scenario) {
    auto r = std::make_shared<ReceiverModel>();
    auto state = std::make_shared<MouseState>();
    r->pair(0, {0x4001, "R88 Wireless", true, std::make_shared<MouseApplicationModel>(state, scenario)});
    r->pair(1, {0x4002, "Tavro 1.0 Keyboard", true, std::make_shared<Tavro10DeviceModel>()});
    return r;
}

void ReceiverModel::pair(std::size_t slot, PairedDevice device) {
    if (slot < kSlots) slots_[slot] = std::move(device);
}

DeviceIdentity ReceiverModel::identity() const {
    return {devio::kVendorId, kProductId, 0x0300, u"R88 Receiver", DeviceMode::Other};
}

std::vector<SimInterface> ReceiverModel::interfaces() const { return {VendorHidLayout::vendorInterface()}; }

std::vector<std::uint8_t> ReceiverModel::connectionNotification(std::size_t slot) const {
    const auto& d = *slots_[slot];
    const std::uint8_t flags = d.connected ? 0x00 : 0x40;
    return TavroFrame::frame(TavroFrame::kShortId, static_cast<std::uint8_t>(slot + 1), 0x41, kLinkProtocol,
                             {flags, static_cast<std::uint8_t>(d.wirelessPid), static_cast<std::uint8_t>(d.wirelessPid >> 8)});
}

void ReceiverModel::onOutputReport(const std::vector<std::uint8_t>& report, DeviceActions& actions) {
    if (report.size() < TavroFrame::kShortLength) return;
    const std::uint8_t index = report[1];
    if (index == TavroFrame::kDirectIndex) {
        receiverRequest(report, actions);
    } else if (index >= 1 && index <= kSlots) {
        forward(index - 1u, report, actions);
    }
}

void ReceiverModel::forward(std::size_t slot, const std::vector<std::uint8_t>& report, DeviceActions& actions) {
    if (!slots_[slot] || !slots_[slot]->connected) {
        actions.reply(TavroFrame::error10(report, kErrNotConnected));
        return;
    }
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
    const auto ack = [&] { actions.reply(TavroFrame::frame(TavroFrame::kShortId, report[1], 0x80, report[3], {})); };
    switch (report[3]) {
    case 0x00:
        reg00_ = {report[4], report[5], report[6]};
        ack();
        return;
    case 0x02:
        if (report[4] != 0x02) return actions.reply(TavroFrame::error10(report, kErrInvalidValue));
        for (std::size_t s = 0; s < kSlots; ++s) {
            if (slots_[s]) actions.notify(connectionNotification(s));
        }
        ack();
        return;
    case 0x03:
        reg03_ = {report[4], report[5], report[6]};
        ack();
        return;
    case 0xB2:
        if (report[4] == 0x01 || report[4] == 0x02) {
            lockOpen_ = report[4] == 0x01;
            ack();
            actions.notify(TavroFrame::frame(TavroFrame::kShortId, TavroFrame::kDirectIndex, 0x4A,
                                             static_cast<std::uint8_t>(lockOpen_ ? 1 : 0), {0, 0, 0}));
            return;
        }
        if (report[4] == 0x03 && report[5] >= 1 && report[5] <= kSlots && slots_[report[5] - 1u]) {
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

void ReceiverModel::readRegister(const std::vector<std::uint8_t>& report, DeviceActions& actions) const {
    std::vector<std::uint8_t> value;
    switch (report[3]) {
    case 0x00: value = {reg00_[0], reg00_[1], reg00_[2]}; break;
    case 0x03: value = {reg03_[0], reg03_[1], reg03_[2]}; break;
    case 0x02: {
        std::uint8_t connected = 0;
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
        std::vector<std::uint8_t> counters(kSlots, 0);
        for (std::size_t s = 0; s < kSlots; ++s) counters[s] = slots_[s] ? static_cast<std::uint8_t>(s + 1) : 0;
        actions.reply(TavroFrame::frame(TavroFrame::kLongId, report[1], 0x83, 0xB3, counters));
        return;
    }
    const std::size_t slot = static_cast<std::size_t>(report[4]) - 0x40;
    if (report[3] == 0xB5 && report[4] >= 0x40 && slot < kSlots && slots_[slot]) {
        const auto& name = slots_[slot]->name;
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
