/*
 * Answers special-keys requests for one simulated device. answer() dispatches on the function
 * nibble to a control count, per-control info, or a get or set of a control's reporting state. The
 * get/set function numbers depend on the generation: 2/3 for Remapping1B04, 4/5 otherwise. Only
 * Remapping1B04 carries the remap field and the extra info bytes. Reporting state lives in a map
 * keyed by control id, and an entry is created on first touch.
 */
#include "sim/SpecialKeysModel.h"

#include <algorithm>

#include "sim/TavroFrame.h"

namespace sim {

namespace {

std::uint8_t hi(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }
std::uint8_t lo(std::uint16_t v) { return static_cast<std::uint8_t>(v); }
// Parameters start at byte 4, after the four header bytes. Bytes past the end read as 0, so a
// truncated request never indexes out of range.
std::uint8_t param(const std::vector<std::uint8_t>& request, std::size_t k) {
    return 4 + k < request.size() ? request[4 + k] : 0;
}
// Big-endian: request bytes 4 and 5 of 0x00 and 0x52 give 0x0052.
std::uint16_t param16(const std::vector<std::uint8_t>& request, std::size_t k) {
    return static_cast<std::uint16_t>(param(request, k) << 8 | param(request, k + 1));
}

}  // namespace

SpecialKeysModel::SpecialKeysModel(Generation generation, std::vector<SimControl> controls)
    : generation_(generation), controls_(std::move(controls)) {}

void SpecialKeysModel::answer(const std::vector<std::uint8_t>& request, DeviceActions& actions) {
    const bool remapping = generation_ == Generation::Remapping1B04;
    const std::uint8_t function = TavroFrame::function(request);
    // Function 0 returns the number of controls in a single byte.
    if (function == 0) {
        actions.reply(TavroFrame::reply(request, {static_cast<std::uint8_t>(controls_.size())}));
    } else if (function == 1) {
        controlInfo(request, actions);
    } else if (function == (remapping ? 2 : 4)) {
        getReporting(request, actions);
    } else if (function == (remapping ? 3 : 5)) {
        setReporting(request, actions);
    } else {
        actions.reply(TavroFrame::error20(request, TavroFrame::kErrInvalidFunction));
    }
}

std::uint8_t SpecialKeysModel::reporting(std::uint16_t control) const {
    const auto found = reporting_.find(control);
    return found == reporting_.end() ? 0 : found->second.flags;
}

bool SpecialKeysModel::known(std::uint16_t control) const {
    return std::any_of(controls_.begin(), controls_.end(), [&](const SimControl& c) { return c.id == control; });
}

void SpecialKeysModel::controlInfo(const std::vector<std::uint8_t>& request, DeviceActions& actions) const {
    // index is zero-based into controls_. With three controls, index 3 gets kErrOutOfRange.
    const std::size_t index = param(request, 0);
    if (index >= controls_.size()) {
        actions.reply(TavroFrame::error20(request, TavroFrame::kErrOutOfRange));
        return;
    }
    const SimControl& c = controls_[index];
    std::vector<std::uint8_t> info{hi(c.id), lo(c.id), hi(c.task), lo(c.task), c.flags};
    // The newest generation adds position, group, group mask and extra flags.
    if (generation_ == Generation::Remapping1B04) {
        // The position byte is index + 1, so the first control reports 1.
        info.insert(info.end(), {static_cast<std::uint8_t>(index + 1), 1, 0x01, 0x00});
    }
    actions.reply(TavroFrame::longReply(request, info));
}

std::vector<std::uint8_t> SpecialKeysModel::reportingReply(std::uint16_t control) {
    // operator[] inserts a zeroed Reporting for a control never set, so a get before any set
    // reports flags 0 and remap 0.
    const Reporting& r = reporting_[control];
    std::vector<std::uint8_t> reply{hi(control), lo(control), r.flags};
    if (generation_ == Generation::Remapping1B04) reply.insert(reply.end(), {hi(r.remap), lo(r.remap)});
    return reply;
}

void SpecialKeysModel::getReporting(const std::vector<std::uint8_t>& request, DeviceActions& actions) {
    const std::uint16_t control = param16(request, 0);
    // Only ids listed in controls_ pass. Any other id gets kErrInvalidArgument, so reporting_ only
    // ever gains entries for listed controls.
    if (!known(control)) {
        actions.reply(TavroFrame::error20(request, TavroFrame::kErrInvalidArgument));
        return;
    }
    actions.reply(TavroFrame::reply(request, reportingReply(control)));
}

void SpecialKeysModel::setReporting(const std::vector<std::uint8_t>& request, DeviceActions& actions) {
    const std::uint16_t control = param16(request, 0);
    if (!known(control)) {
        actions.reply(TavroFrame::error20(request, TavroFrame::kErrInvalidArgument));
        return;
    }
    Reporting& r = reporting_[control];
    // Flags come from request byte 6 and, for Remapping1B04, the remap from bytes 7 and 8. The
    // reply then echoes the stored values.
    r.flags = param(request, 2);
    if (generation_ == Generation::Remapping1B04) r.remap = param16(request, 3);
    actions.reply(TavroFrame::reply(request, reportingReply(control)));
}

}  // namespace sim
