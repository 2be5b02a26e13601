/*
 * Simulates a wheel mouse on top of InputDeviceModel. The constructor hands the base class a
 * profile of supported feature numbers, adding 0x1D4B when wireless, and sets up a
 * SpecialKeysModel for the buttons. handleInput sends 0x1B03 requests to that model and 0x2121
 * requests to wheel(), and answers any other number with an invalid-function error. wheel() reads
 * mode bytes and a ratchet flag that script() also changes, so replies show what the script last
 * did.
 */
#include "sim/WheelMouseModel.h"

#include "sim/TavroFrame.h"

namespace sim {

namespace {

InputDeviceProfile wheelMouseProfile(bool wireless) {
    InputDeviceProfile profile{WheelMouseModel::kProductId,
            WheelMouseModel::kName,
            WheelMouseModel::kDeviceType,
            true,
            {{0x0001, 0, 1}, {0x0003, 0, 1}, {0x0005, 0, 0}, {0x1B03, 0, 0}, {0x2121, 0, 0}}};
    // Behind a receiver it also announces its link through wireless status.
    if (wireless) profile.features.push_back({0x1D4B, 0, 0});
    return profile;
}

// Mode flags the wheel keeps; the other bits are dropped.
constexpr std::uint8_t kModeFlagMask = 0x07;

}  // namespace

// The kScriptButton entry is the button that script() presses and releases.
WheelMouseModel::WheelMouseModel(const std::shared_ptr<const Scenario>& scenario, bool wireless)
    : InputDeviceModel(wheelMouseProfile(wireless), scenario),
      buttons_(SpecialKeysModel::Generation::Diversion1B03,
               {{0x0050, 0x0038, 0x01}, {0x0051, 0x0039, 0x01}, {0x0052, 0x003A, 0x31}, {kScriptButton, 0x003C, 0x31},
                {0x0056, 0x003E, 0x31}}) {}

void WheelMouseModel::handleInput(std::uint16_t number, const std::vector<std::uint8_t>& request,
                                  DeviceActions& actions) {
    switch (number) {
    case 0x1B03: buttons_.answer(request, actions); return;
    case 0x2121: wheel(request, actions); return;
    default: actions.reply(TavroFrame::error20(request, TavroFrame::kErrInvalidFunction));
    }
}

void WheelMouseModel::wheel(const std::vector<std::uint8_t>& request, DeviceActions& actions) {
    switch (TavroFrame::function(request)) {
    case 0:
        actions.reply(TavroFrame::reply(request, {kWheelInfo, kWheelCapabilities}));
        return;
    case 2:
        // Only the low three bits are kept: a request carrying 0xFF stores 0x07, and the reply
        // echoes the stored value, not the request.
        modeFlags_ = param(request, 0) & kModeFlagMask;
        modeValue1_ = param(request, 1);
        modeValue2_ = param(request, 2);
        // Function 2 falls through so its reply matches what a later function 1 read returns.
        [[fallthrough]];
    case 1:
        actions.reply(TavroFrame::reply(request, {modeFlags_, modeValue1_, modeValue2_}));
        return;
    case 3:
        actions.reply(TavroFrame::reply(request, {static_cast<std::uint8_t>(ratchet_ ? 1 : 0)}));
        return;
    default:
        actions.reply(TavroFrame::error20(request, TavroFrame::kErrInvalidFunction));
    }
}

void WheelMouseModel::script(DeviceActions& actions) {
    notify(actions, 0x2121, 0, {0x13, 0xFF, 0xF6, 0x00, 0x02});
    // The flag is set before its notification goes out, so a function 3 read made after it already
    // reports 1.
    ratchet_ = true;
    notify(actions, 0x2121, 1, {0x01});
    notify(actions, 0x1B03, 0, {0x00, static_cast<std::uint8_t>(kScriptButton), 0, 0, 0, 0, 0, 0});
    // An all-zero payload releases the button pressed just before.
    notify(actions, 0x1B03, 0, std::vector<std::uint8_t>(8, 0));
}

}  // namespace sim
