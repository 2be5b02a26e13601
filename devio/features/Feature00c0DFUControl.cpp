/*
 * Implements the DFU control feature: EnterDFU sends function 0 with three fixed bytes and returns
 * whether the command went through. Unexpected responses are logged, and function 1 reports
 * carrying a 16-bit value go to ConfigReport subscribers through the Producer base.
 */
#include "devio/features/Feature00c0DFUControl.h"

#include "devio/base/ThreadError.h"
#include "devio/log/xLog.h"
#include "devio/protocol/FeatureRegistration.h"

namespace devio {

namespace {

constexpr const char* kTag = "Feature00c0DFUControl";
// Another program changed the control value with this function.
constexpr unsigned kConfigFunction = 1;

}  // namespace

DEVIO_REGISTER_FEATURE(Feature00c0DFUControl, 00c0);

Feature00c0DFUControl::Feature00c0DFUControl(Byte index, std::weak_ptr<IDevice> device)
    : Feature(IFeature00c0DFUControl::kFeatureId, index, std::move(device)) {}

bool Feature00c0DFUControl::EnterDFU() {
    std::vector<Byte> reply;
    // The cache is bypassed so that every call reaches the device; only the send result matters
    // and the reply is not inspected.
    const bool sent = sendFeatureCommand(0, {0x44, 0x46, 0x55}, reply, false);
    xLogPrint(kTag, 2, "devio::Feature00c0DFUControl::EnterDFU", "Feature00c0DFUControl::EnterDFU() returns %d", sent);
    return sent;
}

void Feature00c0DFUControl::handleUnexpectedResponse(unsigned function, unsigned swid,
                                                     const std::vector<Byte>& params) {
    xLogPrint(kTag, 2, "devio::Feature00c0DFUControl::handleUnexpectedResponse",
              "Feature00c0DFUControl::onUnexpectedResponse(func=%d, swid=0x%x)", function, swid);
    // Reports other than function 1 with two or more bytes are only logged, and the value is read
    // big-endian, e.g. 0x01 0x02 gives 0x0102.
    if (function != kConfigFunction || params.size() < 2) return;
    const auto value = static_cast<unsigned short>(params[0] << 8 | params[1]);
    Producer<IFeature00c0DFUControl::ConfigReport>::produce(
        [swid, value](IFeature00c0DFUControl::ConfigReport* s) { s->onConfigReport(swid, value); },
        "IFeature00c0DFUControl::ConfigReport::onConfigReport");
}

}  // namespace devio
