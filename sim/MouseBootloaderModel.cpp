/*
 * Simulates the mouse bootloader, which answers only feature 0x00D0: function 4 starts a transfer,
 * functions 0 to 3 carry numbered image packets and function 5 restarts the device. start parses a
 * header from the first 16 data bytes and opens the transfer. Each packet must carry the function
 * matching the expected packet number modulo 4, and it appends 16 bytes until the header's length
 * is reached, when the image is verified. Every reply holds the packet number and a status. The
 * shared MouseState decides which model bootModel returns, and the Scenario injects unplugs,
 * dropped packets, error statuses, busy pauses and restart refusals by packet number.
 */
#include "sim/MouseBootloaderModel.h"

#include "devio/base/ConfigurationConstants.h"
#include "sim/MouseApplicationModel.h"
#include "sim/TavroFrame.h"
#include "sim/VendorHidLayout.h"

namespace sim {

namespace {

std::vector<FeatureEntry> bootloaderFeatures() { return {{0x0001, 0, 1}, {0x00D0, 0, 0}}; }

constexpr std::uint8_t kStartFunction = 4;
constexpr std::uint8_t kRestartFunction = 5;

}  // namespace

// The base receives the bootloader's feature list, an empty second list and the scenario's error
// feature and code.
MouseBootloaderModel::MouseBootloaderModel(std::shared_ptr<MouseState> state,
                                           std::shared_ptr<const Scenario> scenario)
    : Tavro20Model(bootloaderFeatures(), {}, scenario->errorFeature, scenario->errorCode),
      state_(std::move(state)),
      scenario_(std::move(scenario)) {}

// Each call builds a new model around the same MouseState, so any state the outgoing model changed
// decides what comes back.
std::shared_ptr<IDeviceModel> MouseBootloaderModel::bootModel(const std::shared_ptr<MouseState>& state,
                                                              const std::shared_ptr<const Scenario>& scenario) {
    if (state->applicationValid) return std::make_shared<MouseApplicationModel>(state, scenario);
    return std::make_shared<MouseBootloaderModel>(state, scenario);
}

// The version comes from the fixed bootloader constant, not from the firmware version held in
// MouseState.
DeviceIdentity MouseBootloaderModel::identity() const {
    return {devio::kVendorId, devio::kTargetBootloaderPid, MouseApplicationModel::kBootloaderBcdVersion,
            u"R88 VANTA Bootloader", DeviceMode::Bootloader};
}

std::vector<SimInterface> MouseBootloaderModel::interfaces() const { return {VendorHidLayout::vendorInterface()}; }

void MouseBootloaderModel::handleFeature(std::uint16_t number, const std::vector<std::uint8_t>& request,
                                         DeviceActions& actions) {
    // Any other feature number that reaches this handler is answered with an invalid-function
    // error.
    if (number != 0x00D0) {
        actions.reply(TavroFrame::error20(request, TavroFrame::kErrInvalidFunction));
        return;
    }
    const std::uint8_t function = TavroFrame::function(request);
    // Functions 0 to 4 read data bytes 4 to 19, so they need a long report; restart and higher
    // functions may arrive in a short one.
    if (function <= kStartFunction && request.size() < TavroFrame::kLongLength) {
        actions.reply(TavroFrame::error20(request, TavroFrame::kErrInvalidArgument));  // packets need a long report
        return;
    }
    if (function == kStartFunction) {
        start(request, actions);
    } else if (function < kStartFunction) {
        packet(request, actions);
    } else if (function == kRestartFunction) {
        restart(request, actions);
    } else {
        actions.reply(TavroFrame::error20(request, TavroFrame::kErrInvalidFunction));
    }
}

// The reply parameters are two zero bytes, the packet number big-endian and the status; packet 258
// with status next gives {0, 0, 0x01, 0x02, 1}.
void MouseBootloaderModel::status(const std::vector<std::uint8_t>& request, unsigned n, std::uint8_t value,
                                  DeviceActions& actions) const {
    actions.reply(TavroFrame::longReply(
        request, {0, 0, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n), value}));
}

// Carries the same parameters as status. It takes the index and feature bytes from the request,
// uses function 0 and is queued after the given delay.
void MouseBootloaderModel::notifyStatus(const std::vector<std::uint8_t>& request, unsigned n, std::uint8_t value,
                                        std::chrono::milliseconds delay, DeviceActions& actions) const {
    actions.notify(TavroFrame::notification(request[1], request[2], 0,
                                            {0, 0, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n), value}),
                   delay);
}

// Faults are checked in order: unplug, then drop, then error. Unplug and drop fire once per
// MouseState, so a replugged model does not repeat them. The error status repeats until errorTimes
// attempts have seen it. An unplug sends no reply. A successor appears only when replugAfter is
// set. At packet 1 the check runs before start clears applicationValid, so the application can
// come back.
bool MouseBootloaderModel::injectFault(unsigned n, const std::vector<std::uint8_t>& request, DeviceActions& actions) {
    if (scenario_->unplugAtPacket == n && !state_->unplugDone) {
        state_->unplugDone = true;
        started_ = false;
        actions.departure = DeviceDeparture{};
        if (scenario_->replugAfter) {
            actions.departure->successor = bootModel(state_, scenario_);
            actions.departure->successorDelay = *scenario_->replugAfter;
        }
        return true;
    }
    // A dropped packet gets no reply. packet returns before expected_ is advanced, so a resend
    // with the same function number is still accepted.
    if (scenario_->dropPacket == n && !state_->dropPacketDone) {
        state_->dropPacketDone = true;
        return true;
    }
    // The error ends the transfer, so the host must start again with function 4.
    if (scenario_->errorPacket == n && state_->errorPacketsSent < scenario_->errorTimes) {
        ++state_->errorPacketsSent;
        started_ = false;
        status(request, n, scenario_->errorStatus, actions);
        return true;
    }
    return false;
}

void MouseBootloaderModel::start(const std::vector<std::uint8_t>& request, DeviceActions& actions) {
    if (injectFault(1, request, actions)) return;
    // The first 16 bytes hold the header and are kept as the start of the image data.
    const std::vector<std::uint8_t> first(request.begin() + 4, request.begin() + 20);
    const auto header = FirmwareImageLayout::parseHeader(first);
    if (!header) {
        started_ = false;
        status(request, 1, kStatusBadHeader, actions);
        return;
    }
    header_ = *header;
    received_ = first;
    started_ = true;
    expected_ = 2;
    // From here until a transfer completes, every restart or replug boots the bootloader again.
    state_->applicationValid = false;  // the application area is erased now
    status(request, 1, kStatusNext, actions);
    // Packet 1 is acknowledged twice: once in the reply and once as an immediate notification.
    notifyStatus(request, 1, kStatusNext, {}, actions);
}

void MouseBootloaderModel::packet(const std::vector<std::uint8_t>& request, DeviceActions& actions) {
    // With no open transfer the status names packet 0.
    if (!started_) {
        status(request, 0, kStatusSequence, actions);
        return;
    }
    const unsigned n = expected_;
    // The function number is the packet number modulo 4: packet 2 needs function 2, packet 4 needs
    // 0 and packet 5 needs 1. A mismatch ends the transfer.
    if (TavroFrame::function(request) != n % 4) {
        started_ = false;
        status(request, n, kStatusSequence, actions);
        return;
    }
    if (injectFault(n, request, actions)) return;
    received_.insert(received_.end(), request.begin() + 4, request.begin() + 20);
    // The header's length decides completion. For length 40, start holds 16 bytes, packet 2 brings
    // 32 and packet 3 brings 48, which triggers verification of all 48 bytes, padding included.
    if (received_.size() >= header_.length) {
        started_ = false;
        if (!FirmwareImageLayout::verify(received_)) {
            status(request, n, kStatusVerifyFailed, actions);
            return;
        }
        state_->applicationValid = true;
        state_->bcdVersion = header_.bcdVersion;
        state_->bcdBuild = header_.bcdBuild;
        status(request, n, kStatusComplete, actions);
        return;
    }
    ++expected_;
    // With busyEvery 3, packets 3, 6 and so on are answered busy, then a next notification follows
    // after busyFor. expected_ has already advanced, so the following packet is accepted. Zero
    // disables this.
    if (scenario_->busyEvery != 0 && n % scenario_->busyEvery == 0) {
        status(request, n, kStatusBusy, actions);
        notifyStatus(request, n, kStatusNext, scenario_->busyFor, actions);
        return;
    }
    status(request, n, kStatusNext, actions);
}

void MouseBootloaderModel::restart(const std::vector<std::uint8_t>& request, DeviceActions& actions) {
    if (scenario_->refuseRestart) {
        actions.reply(TavroFrame::error20(request, TavroFrame::kErrNotAllowed));
        return;
    }
    // The empty reply is queued first; bootModel picks the successor now, so the application
    // returns only if no transfer was started or one completed.
    actions.reply(TavroFrame::reply(request, {}));
    actions.departure = DeviceDeparture{bootModel(state_, scenario_), scenario_->restartDelay};
}

}  // namespace sim
