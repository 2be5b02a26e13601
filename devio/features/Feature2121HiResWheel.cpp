/*
 * Drives the high-resolution wheel through four request functions and decodes its notifications.
 * Each getter and the setter sends its request through InputFeatureRequests::get with a minimum
 * reply length, then unpacks bits and bytes into whichever output pointers are non-null. The
 * overloads without a third mode bit forward to the full versions, passing nullptr or false for
 * it. SetWheelMode needs set_configured to succeed before it sends anything. Movement
 * notifications, ratchet notifications and mode replies meant for other programs are turned into
 * events on three separate Producer bases.
 */
#include "devio/features/Feature2121HiResWheel.h"

#include "devio/features/InputFeatureRequests.h"
#include "devio/log/xLog.h"
#include "devio/protocol/FeatureRegistration.h"

namespace devio {

namespace {

constexpr const char* kTag = "Feature2121HiResWheel";
// Request function numbers; kSetWheelMode is also the function matched in
// handleUnexpectedResponse.
constexpr int kGetWheelInfo = 0;
constexpr int kGetWheelMode = 1;
constexpr int kSetWheelMode = 2;
constexpr int kGetRatchetSwitch = 3;
// Notification function numbers are checked only in handleFeatureReport, separate from the request
// numbers.
constexpr int kMovementReport = 0;
constexpr int kRatchetReport = 1;
// Minimum lengths. Info is an info byte plus a capability byte. Mode is a flags byte plus two
// values. Movement is a flags byte plus two 16-bit words.
constexpr std::size_t kInfoLength = 2;
constexpr std::size_t kModeLength = 3;
constexpr std::size_t kMovementLength = 5;

// Returns bit n of value; for 0x16, bits 1, 2 and 4 are true and bit 0 is false.
bool bit(Byte value, int n) { return (value >> n & 1) != 0; }

// The mode layout of a reply into the non-null outputs.
void readMode(const std::vector<Byte>& mode, bool* bit0, bool* bit1, bool* bit2, int* value1, int* value2) {
    // Reads bytes 0 to 2 without a size check, so each caller passes a reply requested with
    // kModeLength as its minimum.
    if (bit0 != nullptr) *bit0 = bit(mode[0], 0);
    if (bit1 != nullptr) *bit1 = bit(mode[0], 1);
    if (bit2 != nullptr) *bit2 = bit(mode[0], 2);
    if (value1 != nullptr) *value1 = mode[1];
    if (value2 != nullptr) *value2 = mode[2];
}

}  // namespace

DEVIO_REGISTER_FEATURE(Feature2121HiResWheel, 2121);

Feature2121HiResWheel::Feature2121HiResWheel(Byte index, std::weak_ptr<IDevice> device)
    : Feature(IFeature2121HiResWheel::kFeatureId, index, std::move(device)) {}

bool Feature2121HiResWheel::GetWheelInfo(int* info, bool* cap0, bool* cap1, bool* cap2, bool* cap3) {
    std::vector<Byte> reply;
    if (!InputFeatureRequests::get(*this, kGetWheelInfo, {}, true, kInfoLength, reply)) return false;
    if (info != nullptr) *info = reply[0];
    // The pointer array lets one loop map bit k of the capability byte to cap k; 0x05 sets cap0
    // and cap2 true and cap1 and cap3 false.
    bool* const caps[] = {cap0, cap1, cap2, cap3};
    for (int k = 0; k < 4; ++k) {
        if (caps[k] != nullptr) *caps[k] = bit(reply[1], k);
    }
    xLogPrint(kTag, 3, "devio::Feature2121HiResWheel::GetWheelInfo",
              "Feature2121HiResWheel::GetWheelInfo(*info = %d, capabilities = 0x%x)", reply[0], reply[1] & 0x0F);
    return true;
}

bool Feature2121HiResWheel::GetWheelMode(bool* modeBit0, bool* modeBit1, int* modeValue1, int* modeValue2) {
    // Passes nullptr, so bit 2 of the mode is read but not reported.
    return GetWheelMode(modeBit0, modeBit1, nullptr, modeValue1, modeValue2);
}

bool Feature2121HiResWheel::GetWheelMode(bool* modeBit0, bool* modeBit1, bool* modeBit2, int* modeValue1,
                                         int* modeValue2) {
    std::vector<Byte> reply;
    if (!InputFeatureRequests::get(*this, kGetWheelMode, {}, false, kModeLength, reply)) return false;
    readMode(reply, modeBit0, modeBit1, modeBit2, modeValue1, modeValue2);
    xLogPrint(kTag, 3, "devio::Feature2121HiResWheel::GetWheelMode",
              "Feature2121HiResWheel::GetWheelMode(mode = 0x%x, value1 = %d, value2 = %d)", reply[0] & 0x07, reply[1],
              reply[2]);
    return true;
}

bool Feature2121HiResWheel::SetWheelMode(bool modeBit0, bool modeBit1, unsigned char modeValue1,
                                         unsigned char modeValue2, bool* outBit0, bool* outBit1, int* outValue1,
                                         int* outValue2) {
    // Sends bit 2 clear and does not report it back.
    return SetWheelMode(modeBit0, modeBit1, false, modeValue1, modeValue2, outBit0, outBit1, nullptr, outValue1,
                        outValue2);
}

bool Feature2121HiResWheel::SetWheelMode(bool modeBit0, bool modeBit1, bool modeBit2, unsigned char modeValue1,
                                         unsigned char modeValue2, bool* outBit0, bool* outBit1, bool* outBit2,
                                         int* outValue1, int* outValue2) {
    // No request is sent unless set_configured succeeds; a failure is logged at level 2 and
    // returns false.
    if (!set_configured()) {
        xLogPrint(kTag, 2, "devio::Feature2121HiResWheel::SetWheelMode", "set_configured failed");
        return false;
    }
    // Packs the three booleans into bits 0 to 2; true, false, true gives 0x05.
    const auto flags = static_cast<Byte>((modeBit0 ? 1 : 0) | (modeBit1 ? 2 : 0) | (modeBit2 ? 4 : 0));
    std::vector<Byte> reply;
    if (!InputFeatureRequests::get(*this, kSetWheelMode, {flags, modeValue1, modeValue2}, false, kModeLength,
                                   reply)) {
        return false;
    }
    // The outputs are decoded from the device's reply, not copied from the arguments.
    readMode(reply, outBit0, outBit1, outBit2, outValue1, outValue2);
    return true;
}

bool Feature2121HiResWheel::GetRatchetSwitch(bool* state) {
    std::vector<Byte> reply;
    // Needs one reply byte, and only bit 0 of it is the state.
    if (!InputFeatureRequests::get(*this, kGetRatchetSwitch, {}, false, 1, reply)) return false;
    if (state != nullptr) *state = bit(reply[0], 0);
    xLogPrint(kTag, 3, "devio::Feature2121HiResWheel::GetRatchetSwitch",
              "Feature2121HiResWheel::GetRatchetSwitch(*state = %d)", reply[0] & 1);
    return true;
}

void Feature2121HiResWheel::handleFeatureReport(int function, const std::vector<Byte>& params) {
    // A movement notification shorter than five bytes, an empty ratchet notification or any other
    // function number is dropped without an error.
    if (function == kMovementReport && params.size() >= kMovementLength) {
        // Byte 0 holds a flag at bit 4 and a four-bit value in bits 0 to 3; 0x1A gives a true flag
        // and a nibble of 10.
        const bool flag = bit(params[0], 4);
        const unsigned nibble = params[0] & 0x0F;
        // Two signed words start at offsets 1 and 3, after the flags byte.
        const int value1 = InputFeatureRequests::signedWord(params, 1);
        const int value2 = InputFeatureRequests::signedWord(params, 3);
        // The call names the Producer base explicitly because the class has three produce bases.
        Producer<IFeature2121HiResWheel::Report>::produce(
            [=](IFeature2121HiResWheel::Report* s) { s->onWheelMovement(flag, nibble, value1, value2); },
            "Feature2121HiResWheel::Report::onWheelMovement");
    } else if (function == kRatchetReport && !params.empty()) {
        const bool state = bit(params[0], 0);
        Producer<IFeature2121HiResWheel::RatchetSwitch>::produce(
            [state](IFeature2121HiResWheel::RatchetSwitch* s) { s->onRatchetSwitch(state); },
            "Feature2121HiResWheel::RatchetSwitch::onRatchetSwitch");
    }
}

void Feature2121HiResWheel::handleUnexpectedResponse(unsigned function, unsigned swid,
                                                     const std::vector<Byte>& params) {
    // Only replies to kSetWheelMode with at least three bytes are handled; others are ignored
    // without an error.
    if (function != kSetWheelMode || params.size() < kModeLength) return;
    const Byte mode = params[0];
    const unsigned value1 = params[1];
    const unsigned value2 = params[2];
    // swid is passed to listeners unchanged, with the three mode bits and both values taken from
    // the reply.
    Producer<IFeature2121HiResWheel::SettingChange>::produce(
        [=](IFeature2121HiResWheel::SettingChange* s) {
            s->onSettingChange(swid, bit(mode, 0), bit(mode, 1), bit(mode, 2), value1, value2);
        },
        "Feature2121HiResWheel::SettingChange::onSettingChange");
}

}  // namespace devio
