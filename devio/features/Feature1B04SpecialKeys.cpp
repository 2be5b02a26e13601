/*
 * Implements special-keys feature 0x1B04, with remapping and raw motion. Queries go to
 * SpecialKeysRequests and InputFeatureRequests. Reporting is read with function 2 and set with
 * function 3 through pending_, whose held changes write_pending_changes replays via send.
 * Function-0 reports go to KeyReport subscribers, function-1 reports to RawXYReport, and
 * unexpected function-3 responses become OnKeyDiverted.
 */
#include "devio/features/Feature1B04SpecialKeys.h"

#include <algorithm>

#include "devio/features/InputFeatureRequests.h"
#include "devio/features/SpecialKeysRequests.h"
#include "devio/log/xLog.h"
#include "devio/protocol/FeatureRegistration.h"

namespace devio {

namespace {

constexpr const char* kTag = "Feature1B04SpecialKeys";
constexpr int kGetCtrlIdReporting = 2;
constexpr int kSetCtrlIdReporting = 3;
constexpr int kKeyReport = 0;
constexpr int kRawXYReport = 1;
// Control id, flags (or reporting value) and remap control id.
constexpr std::size_t kReportingLength = 5;
// The fewest reply bytes accepted for reporting: control id and flags, with the remap id optional.
constexpr std::size_t kReportingMinimum = 3;
// Control id, second id, flags and four further one-byte values.
constexpr std::size_t kCtrlIdInfoLength = 9;

}  // namespace

DEVIO_REGISTER_FEATURE(Feature1B04SpecialKeys, 1B04);

Feature1B04SpecialKeys::Feature1B04SpecialKeys(Byte index, std::weak_ptr<IDevice> device)
    : Feature(IFeature1B04SpecialKeys::kFeatureId, index, std::move(device)),
      pending_(*this, kTag, "SetCtrlIdReporting", "Feature 0x1B04 caching pending change") {}

bool Feature1B04SpecialKeys::GetCount(int* count) {
    return SpecialKeysRequests::getCount(*this, kTag, "devio::Feature1B04SpecialKeys::GetCount", count);
}

bool Feature1B04SpecialKeys::GetCtrlIdInfo(int index, int* ctrlId, int* secondId, unsigned char* flags, int* value5,
                                           int* value6, unsigned char* value7, unsigned char* value8) {
    std::vector<Byte> reply;
    // Asks for a 9-byte reply; the shared reader decodes the common fields and the last four bytes
    // are read here.
    if (!SpecialKeysRequests::getCtrlIdInfo(*this, index, kCtrlIdInfoLength, reply)) return false;
    SpecialKeysRequests::readCtrlIdInfo(reply, ctrlId, secondId, flags);
    // Each of bytes 5 to 8 goes to its own optional output as a single value.
    if (value5 != nullptr) *value5 = reply[5];
    if (value6 != nullptr) *value6 = reply[6];
    if (value7 != nullptr) *value7 = reply[7];
    if (value8 != nullptr) *value8 = reply[8];
    return true;
}

bool Feature1B04SpecialKeys::GetCtrlIdReporting(int ctrlId, unsigned char* reporting, int* remap) {
    std::vector<Byte> reply;
    if (!InputFeatureRequests::get(*this, kGetCtrlIdReporting, InputFeatureRequests::bytesOf(ctrlId), false,
                                   kReportingMinimum, reply)) {
        return false;
    }
    // A short report brings no remap id: it reads as 0.
    reply.resize(kReportingLength, 0);
    // Padding makes bytes 3 and 4 always readable, and a reply longer than 5 bytes is cut to 5,
    // dropping the rest.
    const int remapped = InputFeatureRequests::word(reply, 3);
    if (reporting != nullptr) *reporting = reply[2];
    if (remap != nullptr) *remap = remapped;
    xLogPrint(kTag, 3, "devio::Feature1B04SpecialKeys::GetCtrlIdReporting",
              "Feature1B04SpecialKeys::GetCtrlIdReporting(ctrlId = %d, *reporting = %d, *remap = %d)", ctrlId,
              reply[2], remapped);
    return true;
}

bool Feature1B04SpecialKeys::SetCtrlIdReporting(int ctrlId, unsigned char reporting, int remap) {
    // Both ids are truncated to 16 bits, so a remap of 65537 is stored as 1.
    return pending_.set({static_cast<std::uint16_t>(ctrlId), reporting, static_cast<std::uint16_t>(remap)},
                        [this](const Change& c) { return send(c); });
}

bool Feature1B04SpecialKeys::SetCtrlIdReportingNow(int ctrlId, unsigned char reporting, int remap) {
    // Bypasses pending_, so a failed send is not kept for replay.
    return send({static_cast<std::uint16_t>(ctrlId), reporting, static_cast<std::uint16_t>(remap)});
}

bool Feature1B04SpecialKeys::send(const Change& change) {
    constexpr const char* fn = "devio::Feature1B04SpecialKeys::SetCtrlIdReportingNow";
    xLogPrint(kTag, 2, fn, "Feature1B04SpecialKeys::SetCtrlIdReportingNow(ctrlId = %u, reporting = %d)",
              static_cast<unsigned>(change.control), change.reporting);
    // Parameters are ordered control, reporting byte, remap, the same field order the reply
    // parsers read.
    std::vector<Byte> params = InputFeatureRequests::bytesOf(change.control);
    params.push_back(change.reporting);
    const std::vector<Byte> remap = InputFeatureRequests::bytesOf(change.remap);
    params.insert(params.end(), remap.begin(), remap.end());
    return InputFeatureRequests::setNow(*this, kTag, fn, kSetCtrlIdReporting, params);
}

bool Feature1B04SpecialKeys::write_pending_changes(bool deviceConfigured) {
    // deviceConfigured is only logged; the replay does not depend on it.
    xLogPrint(kTag, 2, "devio::Feature1B04SpecialKeys::process_pending_changes",
              "Feature1B04SpecialKeys::process_pending_changes(device_configured = %d)", deviceConfigured);
    return pending_.replay([this](const Change& c) { return send(c); });
}

void Feature1B04SpecialKeys::handleFeatureReport(int function, const std::vector<Byte>& params) {
    // One length check guards both report kinds; reports shorter than kKeyReportLength are dropped
    // silently.
    if (params.size() < SpecialKeysRequests::kKeyReportLength) return;
    if (function == kKeyReport) {
        // Unlike 0x1B00 and 0x1B03, the list is produced even when it is empty.
        std::vector<unsigned int> controls = SpecialKeysRequests::controls(params);
        Producer<IFeature1B04SpecialKeys::KeyReport>::produce(
            [controls](IFeature1B04SpecialKeys::KeyReport* s) { s->onKeyChange(controls); },
            "Feature1B04SpecialKeys::KeyReport::onKeyChange");
    } else if (function == kRawXYReport) {
        // dx comes from the signed word at bytes 0 to 1 and dy from bytes 2 to 3. Other function
        // numbers are ignored.
        const int dx = InputFeatureRequests::signedWord(params, 0);
        const int dy = InputFeatureRequests::signedWord(params, 2);
        Producer<IFeature1B04SpecialKeys::RawXYReport>::produce(
            [dx, dy](IFeature1B04SpecialKeys::RawXYReport* s) { s->onRawXY(dx, dy); },
            "Feature1B04SpecialKeys::RawXYReport::onRawXY");
    }
}

void Feature1B04SpecialKeys::handleUnexpectedResponse(unsigned function, unsigned swid,
                                                      const std::vector<Byte>& params) {
    constexpr const char* fn = "devio::Feature1B04SpecialKeys::onUnexpectedResponse";
    xLogPrint(kTag, 2, fn, "Feature1B04SpecialKeys::onUnexpectedResponse(func=%d, swid=0x%x)", function, swid);
    // Only function-3 responses with at least 3 bytes go on to an event; shorter ones or other
    // functions stop after logging.
    if (function != kSetCtrlIdReporting || params.size() < kReportingMinimum) return;
    std::vector<Byte> reply = params;
    // max keeps a longer reply whole while padding a short one with zeros to 5 bytes, so the remap
    // word is readable.
    reply.resize(std::max(reply.size(), kReportingLength), 0);
    const unsigned control = InputFeatureRequests::word(reply, 0);
    // Two flags share byte 2: 0x03 sets both flagBit1 and diverted, 0x02 only flagBit1, 0x01 only
    // diverted.
    const bool flagBit1 = (reply[2] & 0x02) != 0;
    const bool diverted = (reply[2] & 0x01) != 0;
    // A 3-byte response gives remap 0 because bytes 3 and 4 are padding.
    const unsigned remap = InputFeatureRequests::word(reply, 3);
    xLogPrint(kTag, 2, fn, "sending OnKeyDiverted(swid=0x%x control=%d, diverted=%d, remap=%d)", swid, control,
              diverted, remap);
    // Captures by value and forwards swid alongside the decoded fields.
    Producer<IFeature1B04SpecialKeys::KeyReport>::produce(
        [=](IFeature1B04SpecialKeys::KeyReport* s) { s->OnKeyDiverted(swid, control, flagBit1, diverted, remap); },
        "Feature1B04SpecialKeys::KeyReport::OnKeyDiverted");
}

}  // namespace devio
