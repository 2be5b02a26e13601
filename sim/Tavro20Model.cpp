/*
 * Implements the common part of a simulated Tavro 2.0 device. The constructor builds the feature
 * table with the root at index 0. onOutputReport validates the frame and maps byte 2 to a table
 * entry. It can force the configured error for one feature, handles root and feature set requests
 * itself, and routes every other feature to the subclass's handleFeature.
 */
#include "sim/Tavro20Model.h"

#include <algorithm>

#include "sim/TavroFrame.h"

namespace sim {

Tavro20Model::Tavro20Model(std::vector<FeatureEntry> features, const std::vector<std::uint16_t>& missing,
                           std::optional<std::uint16_t> errorFeature, std::uint8_t errorCode)
    : errorFeature_(errorFeature), errorCode_(errorCode) {
    // The root always sits at index 0 with flags 0 and version 2, so the table is never empty.
    // Left-out features shift later ones down: features {0x0001, 0x0005, 0x1B04} with missing
    // {0x0005} put 0x1B04 at index 2.
    table_.push_back({0x0000, 0, 2});
    for (const auto& f : features) {
        if (std::find(missing.begin(), missing.end(), f.number) == missing.end()) table_.push_back(f);
    }
}

// Linear search where the first matching entry wins. The position is narrowed to 8 bits.
std::optional<std::uint8_t> Tavro20Model::indexOf(std::uint16_t number) const {
    for (std::size_t i = 0; i < table_.size(); ++i) {
        if (table_[i].number == number) return static_cast<std::uint8_t>(i);
    }
    return std::nullopt;
}

std::uint8_t Tavro20Model::param(const std::vector<std::uint8_t>& request, std::size_t k) {
    return 4 + k < request.size() ? request[4 + k] : 0;
}

std::uint16_t Tavro20Model::param16(const std::vector<std::uint8_t>& request, std::size_t k) {
    return static_cast<std::uint16_t>(param(request, k) << 8 | param(request, k + 1));
}

void Tavro20Model::onOutputReport(const std::vector<std::uint8_t>& report, DeviceActions& actions) {
    // Reports that are too short, carry another report id, or target a device index other than
    // direct are dropped without any reply.
    if (report.size() < TavroFrame::kShortLength) return;
    if (report[0] != TavroFrame::kShortId && report[0] != TavroFrame::kLongId) return;
    if (report[1] != TavroFrame::kDirectIndex) return;
    const std::uint8_t index = report[2];
    if (index >= table_.size()) {
        actions.reply(TavroFrame::error20(report, TavroFrame::kErrInvalidFeatureIndex));
        return;
    }
    const std::uint16_t number = table_[index].number;
    // The injected error applies to every function of that feature, including root and feature
    // set, and is checked before any dispatch.
    if (errorFeature_ && *errorFeature_ == number) {
        actions.reply(TavroFrame::error20(report, errorCode_));
        return;
    }
    if (number == 0x0000) {
        handleRoot(report, actions);
    } else if (number == 0x0001) {
        handleFeatureSet(report, actions);
    } else {
        handleFeature(number, report, actions);
    }
}

void Tavro20Model::handleRoot(const std::vector<std::uint8_t>& request, DeviceActions& actions) const {
    switch (TavroFrame::function(request)) {
    case 0: {
        // Looking up an absent feature answers index 0 with zero flags and version rather than an
        // error. Asking for 0x0000 also yields index 0, but with version 2.
        const auto index = indexOf(param16(request, 0));
        if (!index) {
            actions.reply(TavroFrame::reply(request, {0, 0, 0}));
        } else {
            const auto& f = table_[*index];
            actions.reply(TavroFrame::reply(request, {*index, f.flags, f.version}));
        }
        return;
    }
    case 1:
        // Ping: echoes parameter byte 2 (request byte 6) after the protocol number and target
        // software.
        actions.reply(TavroFrame::reply(request, {kProtocolNumber, kTargetSoftware, param(request, 2)}));
        return;
    default:
        actions.reply(TavroFrame::error20(request, TavroFrame::kErrInvalidFunction));
    }
}

void Tavro20Model::handleFeatureSet(const std::vector<std::uint8_t>& request, DeviceActions& actions) const {
    switch (TavroFrame::function(request)) {
    case 0:
        // The count excludes the root: a table of root plus three features reports 3.
        actions.reply(TavroFrame::reply(request, {static_cast<std::uint8_t>(table_.size() - 1)}));
        return;
    case 1: {
        // This index counts the root, so index 0 returns the root's own entry.
        const std::uint8_t index = param(request, 0);
        if (index >= table_.size()) {
            actions.reply(TavroFrame::error20(request, TavroFrame::kErrOutOfRange));
            return;
        }
        const auto& f = table_[index];
        actions.reply(TavroFrame::longReply(
            request, {static_cast<std::uint8_t>(f.number >> 8), static_cast<std::uint8_t>(f.number), f.flags, f.version}));
        return;
    }
    default:
        actions.reply(TavroFrame::error20(request, TavroFrame::kErrInvalidFunction));
    }
}

}  // namespace sim
