/*
 * Builds the keyboard's profile and special-key table, then answers its own features. 0x1B04 goes
 * to SpecialKeysModel, 0x4220 returns lockState_ and 0x1000 returns batteryLevel_. script, which
 * the base runs once after the first type read, sends the key notifications. It then changes
 * lockState_ and batteryLevel_ before notifying them, so later reads return the scripted values.
 */
#include "sim/KeyboardModel.h"

#include "sim/TavroFrame.h"

namespace sim {

namespace {

InputDeviceProfile keyboardProfile(bool wireless) {
    InputDeviceProfile profile{KeyboardModel::kProductId,
            KeyboardModel::kName,
            KeyboardModel::kDeviceType,
            false,
            {{0x0001, 0, 1}, {0x0003, 0, 1}, {0x0005, 0, 0}, {0x0020, 0, 0}, {0x1000, 0, 0}, {0x1B04, 0, 0},
             {0x4220, 0, 0}}};
    // Behind a receiver it also announces its link through wireless status.
    if (wireless) profile.features.push_back({0x1D4B, 0, 0});
    return profile;
}

// Battery notification and reply: level and next level in percent, status (0 discharging).
constexpr std::uint8_t kNextLevel = 50;

}  // namespace

KeyboardModel::KeyboardModel(const std::shared_ptr<const Scenario>& scenario, bool wireless)
    : InputDeviceModel(keyboardProfile(wireless), scenario),
      keys_(SpecialKeysModel::Generation::Remapping1B04,
            {{0x0052, 0x0035, 0x04}, {0x0053, 0x0036, 0x04}, {kScriptKey, 0x00A9, 0x31}, {0x00C4, 0x00AA, 0x31}}) {}

void KeyboardModel::handleInput(std::uint16_t number, const std::vector<std::uint8_t>& request,
                                DeviceActions& actions) {
    switch (number) {
    case 0x1B04: keys_.answer(request, actions); return;
    case 0x4220: lockKeys(request, actions); return;
    case 0x1000: battery(request, actions); return;
    // Listed features without a handler here, such as 0x1D4B, get an invalid-function error.
    default: actions.reply(TavroFrame::error20(request, TavroFrame::kErrInvalidFunction));
    }
}

void KeyboardModel::lockKeys(const std::vector<std::uint8_t>& request, DeviceActions& actions) const {
    if (TavroFrame::function(request) != 0) {
        actions.reply(TavroFrame::error20(request, TavroFrame::kErrInvalidFunction));
        return;
    }
    // The reply is 0x01 at start and 0x03 once the script has set kCapsLock.
    actions.reply(TavroFrame::reply(request, {lockState_}));
}

void KeyboardModel::battery(const std::vector<std::uint8_t>& request, DeviceActions& actions) const {
    switch (TavroFrame::function(request)) {
    case 0:
        // Before the script this replies 80, 50, 0; after it, 75, 50, 0.
        actions.reply(TavroFrame::reply(request, {batteryLevel_, kNextLevel, 0}));
        return;
    case 1:  // capabilities: levels reported, flags
        actions.reply(TavroFrame::reply(request, {4, 0}));
        return;
    default:
        actions.reply(TavroFrame::error20(request, TavroFrame::kErrInvalidFunction));
    }
}

void KeyboardModel::script(DeviceActions& actions) {
    const std::vector<std::uint8_t> released(8, 0);
    // Press, then a function 1 notification while the key is held, then an all-zero release.
    notify(actions, 0x1B04, 0, {0x00, static_cast<std::uint8_t>(kScriptKey), 0, 0, 0, 0, 0, 0});
    notify(actions, 0x1B04, 1, {0xFF, 0xFE, 0x00, 0x05, 0, 0, 0, 0});
    notify(actions, 0x1B04, 0, released);
    // Each state change comes before its notification, so the notification and later replies
    // agree.
    lockState_ |= kCapsLock;
    notify(actions, 0x4220, 0, {lockState_});
    batteryLevel_ = kScriptBatteryLevel;
    notify(actions, 0x1000, 0, {batteryLevel_, kNextLevel, 0});
}

}  // namespace sim
