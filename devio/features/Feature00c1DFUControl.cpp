/*
 * Implements the second DFU control feature: GetDfuControl reads a control value with function 0,
 * and EnterDFU sends function 1 with four caller bytes followed by three fixed ones. Both requests
 * bypass the cache. Unexpected responses are only logged, never forwarded.
 */
#include "devio/features/Feature00c1DFUControl.h"

#include "devio/base/ThreadError.h"
#include "devio/log/xLog.h"
#include "devio/protocol/FeatureRegistration.h"

namespace devio {

namespace {

constexpr const char* kTag = "Feature00c1DFUControl";

}  // namespace

DEVIO_REGISTER_FEATURE(Feature00c1DFUControl, 00c1);

Feature00c1DFUControl::Feature00c1DFUControl(Byte index, std::weak_ptr<IDevice> device)
    : Feature(IFeature00c1DFUControl::kFeatureId, index, std::move(device)) {}

bool Feature00c1DFUControl::GetDfuControl(int* value) {
    std::vector<Byte> reply;
    if (!sendFeatureCommand(0, {}, reply, false)) return false;
    // Two reply bytes are required, though only byte 1 is handed back and byte 0 is ignored.
    if (reply.size() < 2) {
        set_thread_error(CommandResponseTooShort);
        return false;
    }
    if (value != nullptr) *value = reply[1];
    xLogPrint(kTag, 2, "devio::Feature00c1DFUControl::GetDfuControl", "Feature00c1DFUControl::GetDfuControl(*value = %d)",
              reply[1]);
    return true;
}

bool Feature00c1DFUControl::EnterDFU(unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
    std::vector<Byte> reply;
    // Parameters are a, b, c, d in the caller's order, then the fixed bytes; only the send result
    // is returned and the reply is not inspected.
    const bool sent = sendFeatureCommand(1, {a, b, c, d, 0x44, 0x46, 0x55}, reply, false);
    xLogPrint(kTag, 2, "devio::Feature00c1DFUControl::EnterDFU", "Feature00c1DFUControl::EnterDFU() returns %d", sent);
    return sent;
}

// Logs the function and software id only; the parameters are ignored and nothing is passed on.
void Feature00c1DFUControl::handleUnexpectedResponse(unsigned function, unsigned swid,
                                                     const std::vector<Byte>& /*params*/) {
    xLogPrint(kTag, 2, "devio::Feature00c1DFUControl::handleUnexpectedResponse",
              "Feature00c1DFUControl::onUnexpectedResponse(func=%d, swid=0x%x)", function, swid);
}

}  // namespace devio
