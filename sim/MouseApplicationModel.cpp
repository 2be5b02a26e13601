/*
 * Simulates the mouse in application mode. Unit id, versions, cookie, LED entry, profile sectors,
 * mode, active profile and resolution live in the shared MouseState rather than in this object.
 * dfuControl replaces this model with a MouseBootloaderModel built from the same state and
 * scenario. handleFeature routes each of six features to its handler. Onboard memory writes need
 * an order: function 6 opens a write, function 7 streams chunks and function 8 closes it, with
 * writeSector_ marking an open write.
 */
#include "sim/MouseApplicationModel.h"

#include "devio/base/ConfigurationConstants.h"
#include "sim/DeviceNameReplies.h"
#include "sim/MouseBootloaderModel.h"
#include "sim/TavroFrame.h"
#include "sim/VendorHidLayout.h"

namespace sim {

namespace {

std::uint8_t hi(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }
std::uint8_t lo(std::uint16_t v) { return static_cast<std::uint8_t>(v); }

// A CRC-16 with polynomial 0x1021, most significant bit first, start value 0xFFFF and no final
// xor, used for the sector checksum of function 10.
std::uint16_t crc16(const std::vector<std::uint8_t>& data) {
    std::uint16_t crc = 0xFFFF;
    for (const auto b : data) {
        crc ^= static_cast<std::uint16_t>(b << 8);
        for (int k = 0; k < 8; ++k) crc = (crc & 0x8000) ? static_cast<std::uint16_t>(crc << 1 ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
    }
    return crc;
}

std::vector<FeatureEntry> applicationFeatures() {
    return {{0x0001, 0, 1}, {0x0003, 0, 1}, {0x0005, 0, 0}, {0x0020, 0, 0},
            {0x00C2, 0, 0}, {0x8070, 0, 4}, {0x8100, 0, 0}};
}

}  // namespace

MouseApplicationModel::MouseApplicationModel(std::shared_ptr<MouseState> state,
                                             std::shared_ptr<const Scenario> scenario)
    : Tavro20Model(applicationFeatures(), scenario->missingFeatures, scenario->errorFeature, scenario->errorCode),
      state_(std::move(state)),
      scenario_(std::move(scenario)) {}

DeviceIdentity MouseApplicationModel::identity() const {
    // The version comes from the shared state at each call instead of from a constant.
    return {devio::kVendorId, devio::kTargetApplicationPid, state_->bcdVersion, u"R88 VANTA Gaming Mouse",
            DeviceMode::Application};
}

std::vector<SimInterface> MouseApplicationModel::interfaces() const {
    std::vector<SimInterface> out;
    if (scenario_->pointerNode) out.push_back(VendorHidLayout::pointerInterface());
    out.push_back(VendorHidLayout::vendorInterface());
    return out;
}

void MouseApplicationModel::handleFeature(std::uint16_t number, const std::vector<std::uint8_t>& request,
                                          DeviceActions& actions) {
    switch (number) {
    case 0x0003: firmwareInfo(request, actions); return;
    case 0x0005: nameAndType(request, actions); return;
    case 0x0020: configChange(request, actions); return;
    case 0x00C2: dfuControl(request, actions); return;
    case 0x8070: ledEffects(request, actions); return;
    case 0x8100: onboardProfiles(request, actions); return;
    default: actions.reply(TavroFrame::error20(request, TavroFrame::kErrInvalidFunction));
    }
}

void MouseApplicationModel::firmwareInfo(const std::vector<std::uint8_t>& request, DeviceActions& actions) const {
    const auto id = state_->unitId;
    switch (TavroFrame::function(request)) {
    case 0:
        // Function 0 replies with an entity count of 2, the unit id big-endian, then the
        // application and bootloader product ids, each big-endian.
        actions.reply(TavroFrame::longReply(
            request, {2, static_cast<std::uint8_t>(id >> 24), static_cast<std::uint8_t>(id >> 16),
                      static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id), 0x00, 0x01,
                      hi(devio::kTargetApplicationPid), lo(devio::kTargetApplicationPid),
                      hi(devio::kTargetBootloaderPid), lo(devio::kTargetBootloaderPid), 0, 0, 0}));
        return;
    case 1: {
        const std::uint8_t entity = param(request, 0);
        // Entity 0 is the application and entity 1 the bootloader; any other index is out of
        // range.
        if (entity == 0) {
            actions.reply(TavroFrame::longReply(request, {0, 'U', '1', ' ', hi(state_->bcdVersion), lo(state_->bcdVersion),
                                                          hi(state_->bcdBuild), lo(state_->bcdBuild), 0}));
        } else if (entity == 1) {
            actions.reply(TavroFrame::longReply(request, {1, 'B', 'O', 'T', hi(kBootloaderBcdVersion),
                                                          lo(kBootloaderBcdVersion), hi(kBootloaderBcdBuild),
                                                          lo(kBootloaderBcdBuild), 0}));
        } else {
            actions.reply(TavroFrame::error20(request, TavroFrame::kErrOutOfRange));
        }
        return;
    }
    default:
        actions.reply(TavroFrame::error20(request, TavroFrame::kErrInvalidFunction));
    }
}

void MouseApplicationModel::nameAndType(const std::vector<std::uint8_t>& request, DeviceActions& actions) const {
    // The type-read result is ignored here, since this model plays no script.
    DeviceNameReplies::answer(kName, kDeviceType, request, actions);
}

void MouseApplicationModel::configChange(const std::vector<std::uint8_t>& request, DeviceActions& actions) {
    switch (TavroFrame::function(request)) {
    case 0:
        actions.reply(TavroFrame::reply(request, {hi(state_->cookie), lo(state_->cookie)}));
        return;
    case 1:
        // The cookie is written to the shared state, so the bootloader model built from it holds
        // the same value.
        state_->cookie = param16(request, 0);
        actions.reply(TavroFrame::reply(request, {hi(state_->cookie), lo(state_->cookie)}));
        return;
    default:
        actions.reply(TavroFrame::error20(request, TavroFrame::kErrInvalidFunction));
    }
}

void MouseApplicationModel::dfuControl(const std::vector<std::uint8_t>& request, DeviceActions& actions) const {
    switch (TavroFrame::function(request)) {
    case 0:
        actions.reply(TavroFrame::reply(request, {0, 0, 0}));
        return;
    case 1:
        // Only parameter bytes 4..6 are checked; they must spell DFU, and other bytes may hold
        // anything.
        if (param(request, 4) != 'D' || param(request, 5) != 'F' || param(request, 6) != 'U') {
            actions.reply(TavroFrame::error20(request, TavroFrame::kErrInvalidArgument));
            return;
        }
        // No reply: the firmware jumps to the bootloader at once.
        actions.departure = DeviceDeparture{std::make_shared<MouseBootloaderModel>(state_, scenario_),
                                            scenario_->dfuDelay};
        return;
    default:
        actions.reply(TavroFrame::error20(request, TavroFrame::kErrInvalidFunction));
    }
}

void MouseApplicationModel::ledEffects(const std::vector<std::uint8_t>& request, DeviceActions& actions) {
    switch (TavroFrame::function(request)) {
    case 0:  // zone count, capability words
        actions.reply(TavroFrame::reply(request, {1, 0x00, 0x03, 0x00, 0x01}));
        return;
    case 1:  // zone info: zone, location, effect count
        if (param(request, 0) != 0) {
            actions.reply(TavroFrame::error20(request, TavroFrame::kErrOutOfRange));
        } else {
            actions.reply(TavroFrame::longReply(request, {0, 0x00, 0x01, 2, 0}));
        }
        return;
    case 2:  // effect info: zone, effect, effect id
        // Only zone 0 with effects 0 and 1 exists; effect 0 reports id 0x01 and effect 1 reports
        // id 0x0A.
        if (param(request, 0) != 0 || param(request, 1) > 1) {
            actions.reply(TavroFrame::error20(request, TavroFrame::kErrOutOfRange));
        } else {
            const std::uint8_t effect = param(request, 1);
            actions.reply(TavroFrame::longReply(request, {0, effect, 0x00, static_cast<std::uint8_t>(effect ? 0x0A : 0x01)}));
        }
        return;
    case 4:
        // Functions 4 and 5 accept only entry 1 in the first parameter word. Function 4 reads
        // ledEntry1; function 5 replaces it with parameters 2..4 and echoes the result.
        if (param16(request, 0) != 1) {
            actions.reply(TavroFrame::error20(request, TavroFrame::kErrInvalidArgument));
        } else {
            const auto& e = state_->ledEntry1;
            actions.reply(TavroFrame::longReply(request, {0, 1, e[0], e[1], e[2]}));
        }
        return;
    case 5:
        if (param16(request, 0) != 1) {
            actions.reply(TavroFrame::error20(request, TavroFrame::kErrInvalidArgument));
        } else {
            state_->ledEntry1 = {param(request, 2), param(request, 3), param(request, 4)};
            const auto& e = state_->ledEntry1;
            actions.reply(TavroFrame::longReply(request, {0, 1, e[0], e[1], e[2]}));
        }
        return;
    default:
        ledEffectsOther(request, actions);
    }
}

void MouseApplicationModel::ledEffectsOther(const std::vector<std::uint8_t>& request, DeviceActions& actions) const {
    // The remaining LED functions (3, 6 to 14) change nothing the updater sees:
    // they are acknowledged by echoing their parameters.
    const std::uint8_t function = TavroFrame::function(request);
    if (function == 3 || (function >= 6 && function <= 14)) {
        actions.reply(TavroFrame::reply(request, std::vector<std::uint8_t>(request.begin() + 4, request.end())));
    } else {
        actions.reply(TavroFrame::error20(request, TavroFrame::kErrInvalidFunction));
    }
}

std::vector<std::uint8_t>& MouseApplicationModel::sector(std::uint16_t number) {
    auto& s = state_->sectors[number];
    // A sector is created on first access and reads as all 0xFF until written.
    if (s.empty()) s.assign(kSectorSize, 0xFF);
    return s;
}

void MouseApplicationModel::onboardProfiles(const std::vector<std::uint8_t>& request, DeviceActions& actions) {
    const auto error = [&](std::uint8_t code) { actions.reply(TavroFrame::error20(request, code)); };
    switch (TavroFrame::function(request)) {
    case 0:  // memory model, formats, profile counts, buttons, sectors, sector size, mode bits
        actions.reply(TavroFrame::longReply(request, {1, 1, 1, kProfileCount, kProfileCount, 16,
                                                      static_cast<std::uint8_t>(kSectorCount), hi(kSectorSize),
                                                      lo(kSectorSize), 0x0A}));
        return;
    case 1:
        // Only 1 and 2 are valid: 1 sets onboardMode and 2 clears it. Function 2 maps the flag
        // back to the same numbers.
        if (param(request, 0) != 1 && param(request, 0) != 2) return error(TavroFrame::kErrInvalidArgument);
        state_->onboardMode = param(request, 0) == 1;
        actions.reply(TavroFrame::reply(request, {}));
        return;
    case 2:
        actions.reply(TavroFrame::reply(request, {static_cast<std::uint8_t>(state_->onboardMode ? 1 : 2)}));
        return;
    case 3: {
        const auto profile = param16(request, 0);
        // Profiles are numbered 1 to kProfileCount, so 0 is rejected.
        if (profile == 0 || profile > kProfileCount) return error(TavroFrame::kErrOutOfRange);
        state_->activeProfile = profile;
        actions.reply(TavroFrame::reply(request, {}));
        return;
    }
    case 4:
        actions.reply(TavroFrame::reply(request, {hi(state_->activeProfile), lo(state_->activeProfile)}));
        return;
    case 5: {
        const auto s = param16(request, 0);
        const auto addr = param16(request, 2);
        // A read always returns 16 bytes, so the last valid address is kSectorSize minus 16.
        // Adding 16u makes the sum unsigned, so it cannot overflow for any 16-bit address.
        if (s >= kSectorCount || addr + 16u > kSectorSize) return error(TavroFrame::kErrOutOfRange);
        const auto& mem = sector(s);
        actions.reply(TavroFrame::longReply(request, std::vector<std::uint8_t>(mem.begin() + addr, mem.begin() + addr + 16)));
        return;
    }
    case 6: {
        const auto s = param16(request, 0);
        const auto addr = param16(request, 2);
        const auto count = param16(request, 4);
        // Function 6 only checks the range and remembers the write position; no byte changes until
        // function 7. A count of 0 is allowed.
        if (s >= kSectorCount || addr + count > kSectorSize) return error(TavroFrame::kErrOutOfRange);
        writeSector_ = s;
        writeAddress_ = addr;
        writeRemaining_ = count;
        actions.reply(TavroFrame::reply(request, {}));
        return;
    }
    case 7: {
        // Chunks sent without an open write from function 6 are refused.
        if (!writeSector_) return error(TavroFrame::kErrNotAllowed);
        auto& mem = sector(*writeSector_);
        // Each call copies at most 16 parameters and stops once writeRemaining_ reaches zero; the
        // position carries over between calls. With a count of 20, the first call writes 16 bytes,
        // the second writes 4, and a third writes nothing but still replies.
        for (std::size_t k = 0; k < 16 && writeRemaining_ > 0; ++k, --writeRemaining_) {
            mem[writeAddress_++] = param(request, k);
        }
        actions.reply(TavroFrame::reply(request, {0, 0}));
        return;
    }
    case 8:
        // Closing does not require the full count to have been written, but a second close without
        // a new function 6 fails.
        if (!writeSector_) return error(TavroFrame::kErrNotAllowed);
        writeSector_.reset();
        actions.reply(TavroFrame::reply(request, {}));
        return;
    case 9:
        // Function 9 is acknowledged without any effect.
        actions.reply(TavroFrame::reply(request, {}));
        return;
    case 10: {
        const auto s = param16(request, 0);
        if (s >= kSectorCount) return error(TavroFrame::kErrOutOfRange);
        // The checksum covers the whole sector, 0xFF fill included.
        const auto crc = crc16(sector(s));
        actions.reply(TavroFrame::reply(request, {hi(crc), lo(crc)}));
        return;
    }
    case 11:
        actions.reply(TavroFrame::reply(request, {state_->resolutionIndex}));
        return;
    case 12:
        // The resolution index is stored without a range check, and function 11 reads it back.
        state_->resolutionIndex = param(request, 0);
        actions.reply(TavroFrame::reply(request, {}));
        return;
    default:
        error(TavroFrame::kErrInvalidFunction);
    }
}

}  // namespace sim
