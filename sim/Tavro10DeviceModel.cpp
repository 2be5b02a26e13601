/*
 * Simulates a Tavro 1.0 device with four 3-byte registers, seeded by the constructor.
 * onOutputReport drops reports that are shorter than a short frame or not sent to the direct
 * index. It handles sub-id 0x80 as a register write and 0x81 as a read, and answers 1.0 error
 * replies for any other sub-id or an unknown register address.
 */
#include "sim/Tavro10DeviceModel.h"

#include "devio/base/ConfigurationConstants.h"
#include "sim/TavroFrame.h"
#include "sim/VendorHidLayout.h"

namespace sim {

Tavro10DeviceModel::Tavro10DeviceModel()
    : registers_{{0x00, {0, 0, 0}}, {0x01, {0, 0, 0}}, {0x07, {0x55, 0x01, 0x00}}, {0xF1, {0x12, 0x05, 0x00}}} {}

DeviceIdentity Tavro10DeviceModel::identity() const {
    return {devio::kVendorId, kProductId, 0x0100, u"Tavro 1.0 Keyboard", DeviceMode::Other};
}

std::vector<SimInterface> Tavro10DeviceModel::interfaces() const { return {VendorHidLayout::vendorInterface()}; }

void Tavro10DeviceModel::onOutputReport(const std::vector<std::uint8_t>& report, DeviceActions& actions) {
    // kShortLength (7) guarantees that bytes 0 to 6 exist, which the register write below reads.
    if (report.size() < TavroFrame::kShortLength || report[1] != TavroFrame::kDirectIndex) return;
    const std::uint8_t subId = report[2];
    if (subId != 0x80 && subId != 0x81) {
        actions.reply(TavroFrame::error10(report, TavroFrame::kErrUnknown));
        return;
    }
    const auto reg = registers_.find(report[3]);
    if (reg == registers_.end()) {
        actions.reply(TavroFrame::error10(report, kErrInvalidAddress));
        return;
    }
    // A write stores request bytes 4 to 6 and acknowledges with zero-padded empty parameters. A
    // read returns the three stored bytes.
    if (subId == 0x80) reg->second = {report[4], report[5], report[6]};
    const auto& v = reg->second;
    actions.reply(TavroFrame::frame(TavroFrame::kShortId, report[1], subId, report[3],
                                    subId == 0x80 ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>{v[0], v[1], v[2]}));
}

}  // namespace sim
