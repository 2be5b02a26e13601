/*
 * Implements DFU control feature 0x00C2 on the Feature command helpers. GetDfuControl reads one
 * flag with function 0, EnterDFU sends function 1 without waiting, and unexpected responses are
 * only logged. Each failure returns false after setting the thread error.
 */
#include "devio/features/Feature00c2DFUControl.h"

#include "devio/base/ThreadError.h"
#include "devio/log/xLog.h"
#include "devio/protocol/FeatureRegistration.h"

namespace devio {

namespace {

constexpr const char* kTag = "Feature00c2DFUControl";

}  // namespace

DEVIO_REGISTER_FEATURE(Feature00c2DFUControl, 00c2);

Feature00c2DFUControl::Feature00c2DFUControl(Byte index, std::weak_ptr<IDevice> device)
    : Feature(IFeature00c2DFUControl::kFeatureId, index, std::move(device)) {}

bool Feature00c2DFUControl::GetDfuControl(bool* flag) {
    std::vector<Byte> reply;
    // Function 0 with no parameters; any send failure is reported as the generic Failure.
    if (!sendFeatureCommand(0, {}, reply, false)) {
        set_thread_error(Failure);
        return false;
    }
    // The flag lives in byte 2, so a reply of fewer than 3 bytes cannot be read.
    if (reply.size() < 3) {
        set_thread_error(CommandResponseTooShort);
        return false;
    }
    // Only bit 0 counts: a byte of 0x03 reads as true, 0x02 as false.
    const bool set = (reply[2] & 0x01) != 0;
    // With a null flag the call still succeeds and logs.
    if (flag != nullptr) *flag = set;
    xLogPrint(kTag, 2, "devio::Feature00c2DFUControl::GetDfuControl", "Feature00c2DFUControl::GetDfuControl(*flag = %d)",
              set);
    return true;
}

bool Feature00c2DFUControl::EnterDFU(unsigned char a, unsigned char b) {
    // Not waited for: the device leaves its application firmware at once and never answers.
    if (!sendFeatureCommandNoReply(1, {a, b, 0x00, 0x00, 0x44, 0x46, 0x55})) {
        xLogPrint(kTag, 1, "devio::Feature00c2DFUControl::EnterDFU", "Feature00c2DFUControl::EnterDFU write failed");
        set_thread_error(Failure);
        return false;
    }
    xLogPrint(kTag, 2, "devio::Feature00c2DFUControl::EnterDFU", "Feature00c2DFUControl::EnterDFU(%d, %d) sent", a, b);
    return true;
}

void Feature00c2DFUControl::handleUnexpectedResponse(unsigned function, unsigned swid,
                                                     const std::vector<Byte>& /*params*/) {
    xLogPrint(kTag, 2, "devio::Feature00c2DFUControl::handleUnexpectedResponse",
              "Feature00c2DFUControl::onUnexpectedResponse(func=%d, swid=0x%x)", function, swid);
}

}  // namespace devio
