/*
 * Implements the features shared by the input-device subclasses on top of Tavro20Model.
 * handleFeature sends 0x0003, 0x0005 and 0x0020 to private handlers and passes every other number
 * to the subclass's handleInput. The first device-type read starts the subclass script, which
 * scriptPlayed_ keeps to a single run. notify and wirelessStatus look up the feature's index and
 * produce nothing when it is absent. cookie_ keeps the configuration cookie between requests.
 */
#include "sim/InputDeviceModel.h"

#include "devio/base/ConfigurationConstants.h"
#include "sim/DeviceNameReplies.h"
#include "sim/TavroFrame.h"
#include "sim/VendorHidLayout.h"

namespace sim {

namespace {

std::uint8_t hi(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }
std::uint8_t lo(std::uint16_t v) { return static_cast<std::uint8_t>(v); }

}  // namespace

InputDeviceModel::InputDeviceModel(InputDeviceProfile profile, const std::shared_ptr<const Scenario>& scenario)
    : Tavro20Model(profile.features, scenario->missingFeatures, scenario->errorFeature, scenario->errorCode),
      profile_(std::move(profile)) {}

DeviceIdentity InputDeviceModel::identity() const {
    // Each char of the name is copied into one char16_t unit.
    return {devio::kVendorId, profile_.productId, kBcdVersion,
            std::u16string(profile_.name.begin(), profile_.name.end()), DeviceMode::Application};
}

std::vector<SimInterface> InputDeviceModel::interfaces() const {
    std::vector<SimInterface> out;
    // When present, the pointer interface comes before the vendor interface.
    if (profile_.pointerNode) out.push_back(VendorHidLayout::pointerInterface());
    out.push_back(VendorHidLayout::vendorInterface());
    return out;
}

void InputDeviceModel::handleFeature(std::uint16_t number, const std::vector<std::uint8_t>& request,
                                     DeviceActions& actions) {
    switch (number) {
    case 0x0003: firmwareInfo(request, actions); return;
    case 0x0005: nameAndType(request, actions); return;
    case 0x0020: configChange(request, actions); return;
    // The subclass decides how to answer numbers it does not know.
    default: handleInput(number, request, actions);
    }
}

void InputDeviceModel::notify(DeviceActions& actions, std::uint16_t feature, std::uint8_t function,
                              const std::vector<std::uint8_t>& params) const {
    if (const auto index = indexOf(feature)) {
        actions.notify(TavroFrame::notification(TavroFrame::kDirectIndex, *index, function, params));
    }
}

std::vector<std::uint8_t> InputDeviceModel::wirelessStatus(bool reconnect, bool configNeeded, bool powerSwitch) const {
    const auto index = indexOf(0x1D4B);
    if (!index) return {};
    return TavroFrame::notification(TavroFrame::kDirectIndex, *index, 0,
                                    {static_cast<std::uint8_t>(reconnect), static_cast<std::uint8_t>(configNeeded),
                                     static_cast<std::uint8_t>(powerSwitch)});
}

// One entity: the application firmware, with its own product id.
void InputDeviceModel::firmwareInfo(const std::vector<std::uint8_t>& request, DeviceActions& actions) const {
    switch (TavroFrame::function(request)) {
    case 0:
        // The reply gives one entity and zeros, then the product id big-endian; product 0x0006
        // puts 0x00, 0x06 in the last two bytes.
        actions.reply(TavroFrame::longReply(request, {1, 0, 0, 0, 0, 0x00, 0x00, hi(profile_.productId),
                                                      lo(profile_.productId)}));
        return;
    case 1:
        // Only entity 0 exists, so any other index is out of range.
        if (param(request, 0) != 0) {
            actions.reply(TavroFrame::error20(request, TavroFrame::kErrOutOfRange));
            return;
        }
        actions.reply(TavroFrame::longReply(
            request, {0, 'I', 'N', 'P', hi(kBcdVersion), lo(kBcdVersion), hi(kBcdBuild), lo(kBcdBuild), 0}));
        return;
    default:
        actions.reply(TavroFrame::error20(request, TavroFrame::kErrInvalidFunction));
    }
}

void InputDeviceModel::nameAndType(const std::vector<std::uint8_t>& request, DeviceActions& actions) {
    const bool typeRead = DeviceNameReplies::answer(profile_.name, profile_.deviceType, request, actions);
    // scriptPlayed_ is set before script runs, so later type reads never replay it.
    if (typeRead && !scriptPlayed_) {
        scriptPlayed_ = true;
        script(actions);
    }
}

void InputDeviceModel::configChange(const std::vector<std::uint8_t>& request, DeviceActions& actions) {
    switch (TavroFrame::function(request)) {
    case 0:
        actions.reply(TavroFrame::reply(request, {hi(cookie_), lo(cookie_)}));
        return;
    case 1:
        // Function 1 stores the new cookie and echoes it; function 0 only reads it.
        cookie_ = param16(request, 0);
        actions.reply(TavroFrame::reply(request, {hi(cookie_), lo(cookie_)}));
        return;
    default:
        actions.reply(TavroFrame::error20(request, TavroFrame::kErrInvalidFunction));
    }
}

}  // namespace sim
