/*
 * Implements special-keys feature 0x1B03. Count and info queries go to SpecialKeysRequests, and
 * the reporting getter and setter use InputFeatureRequests with functions 4 and 5. Every set runs
 * through pending_, whose held changes write_pending_changes replays through the same send.
 * Reports become onKeyChange, and unexpected function-5 responses become OnKeyDiverted.
 */
#include "devio/features/Feature1B03SpecialKeys.h"

#include "devio/features/InputFeatureRequests.h"
#include "devio/features/SpecialKeysRequests.h"
#include "devio/log/xLog.h"
#include "devio/protocol/FeatureRegistration.h"

namespace devio {

namespace {

constexpr const char* kTag = "Feature1B03SpecialKeys";
constexpr int kGetCtrlIdReporting = 4;
constexpr int kSetCtrlIdReporting = 5;
// A reply to a setter: control id, flags.
constexpr std::size_t kSetterReplyLength = 3;

}  // namespace

DEVIO_REGISTER_FEATURE(Feature1B03SpecialKeys, 1B03);

Feature1B03SpecialKeys::Feature1B03SpecialKeys(Byte index, std::weak_ptr<IDevice> device)
    : Feature(IFeature1B03SpecialKeys::kFeatureId, index, std::move(device)),
      pending_(*this, kTag, "SetCtrlIdReporting", "Feature 0x1B03 caching pending change") {}

bool Feature1B03SpecialKeys::GetCount(int* count) {
    return SpecialKeysRequests::getCount(*this, kTag, "devio::Feature1B03SpecialKeys::GetCount", count);
}

bool Feature1B03SpecialKeys::GetCtrlIdInfo(int index, int* ctrlId, int* secondId, unsigned char* flags) {
    return SpecialKeysRequests::getCtrlIdInfo(*this, index, ctrlId, secondId, flags);
}

bool Feature1B03SpecialKeys::GetCtrlIdReporting(int ctrlId, unsigned char* reporting) {
    std::vector<Byte> reply;
    // Sends the control id as bytes and asks for at least 3 reply bytes, the length needed for
    // reply[2] below.
    if (!InputFeatureRequests::get(*this, kGetCtrlIdReporting, InputFeatureRequests::bytesOf(ctrlId), false, 3,
                                   reply)) {
        return false;
    }
    // Byte 2 is the reporting value; a null reporting pointer still lets the call succeed and log.
    if (reporting != nullptr) *reporting = reply[2];
    xLogPrint(kTag, 3, "devio::Feature1B03SpecialKeys::GetCtrlIdReporting",
              "Feature1B03SpecialKeys::GetCtrlIdReporting(ctrlId = %d, *reporting = %d)", ctrlId, reply[2]);
    return true;
}

bool Feature1B03SpecialKeys::SetCtrlIdReporting(int ctrlId, unsigned char reporting) {
    // pending_.set receives both the change and the sender. The control id is truncated to 16
    // bits, so 65537 becomes 1.
    return pending_.set({static_cast<std::uint16_t>(ctrlId), reporting},
                        [this](const Change& c) { return send(c); });
}

bool Feature1B03SpecialKeys::SetCtrlIdReportingNow(int ctrlId, unsigned char reporting) {
    // Skips pending_, so nothing is held for replay if this send fails.
    return send({static_cast<std::uint16_t>(ctrlId), reporting});
}

bool Feature1B03SpecialKeys::send(const Change& change) {
    // Parameters are the control bytes followed by one reporting byte; both set paths log under
    // the SetCtrlIdReportingNow name.
    std::vector<Byte> params = InputFeatureRequests::bytesOf(change.control);
    params.push_back(change.reporting);
    return InputFeatureRequests::setNow(*this, kTag, "devio::Feature1B03SpecialKeys::SetCtrlIdReportingNow",
                                        kSetCtrlIdReporting, params);
}

bool Feature1B03SpecialKeys::write_pending_changes(bool /*deviceConfigured*/) {
    // deviceConfigured is ignored; the result is whatever replay returns for the held changes.
    return pending_.replay([this](const Change& c) { return send(c); });
}

void Feature1B03SpecialKeys::handleFeatureReport(int /*function*/, const std::vector<Byte>& params) {
    std::vector<unsigned int> controls = SpecialKeysRequests::controls(params);
    // As in 0x1B00, an empty control list is dropped rather than produced.
    if (controls.empty()) return;
    Producer<IFeature1B03SpecialKeys::KeyReport>::produce(
        [controls](IFeature1B03SpecialKeys::KeyReport* s) { s->onKeyChange(controls); },
        "Feature1B03SpecialKeys::KeyReport::onKeyChange");
}

void Feature1B03SpecialKeys::handleUnexpectedResponse(unsigned function, unsigned swid,
                                                      const std::vector<Byte>& params) {
    constexpr const char* fn = "devio::Feature1B03SpecialKeys::onUnexpectedResponse";
    xLogPrint(kTag, 2, fn, "Feature1B03SpecialKeys::onUnexpectedResponse(func=%d, swid=0x%x)", function, swid);
    // Only function-5 replies of at least 3 bytes become events; anything else ends after the log
    // line.
    if (function != kSetCtrlIdReporting || params.size() < kSetterReplyLength) return;
    const unsigned control = InputFeatureRequests::word(params, 0);
    // Bit 0 of byte 2 is the diversion flag: 0x01 and 0x03 read as diverted, 0x02 does not.
    const bool diverted = (params[2] & 0x01) != 0;
    xLogPrint(kTag, 2, fn, "sending OnKeyDiverted(swid=0x%x control=%d, diverted=%d)", swid, control, diverted);
    Producer<IFeature1B03SpecialKeys::KeyReport>::produce(
        [=](IFeature1B03SpecialKeys::KeyReport* s) { s->OnKeyDiverted(swid, control, diverted); },
        "Feature1B03SpecialKeys::KeyReport::OnKeyDiverted");
}

}  // namespace devio
