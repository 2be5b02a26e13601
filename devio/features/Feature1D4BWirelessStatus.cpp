/*
 * Turns this feature's notifications into Report events. The handler requires at least three
 * parameter bytes and reads each of the first three as a flag that is true only for the value 1.
 * It then passes the three flags to Report listeners through the Producer base. The constructor
 * and destructor only log at level 2.
 */
#include "devio/features/Feature1D4BWirelessStatus.h"

#include "devio/base/ThreadError.h"
#include "devio/log/xLog.h"
#include "devio/protocol/FeatureRegistration.h"

namespace devio {

namespace {

constexpr const char* kTag = "Feature1D4BWirelessStatus";

}  // namespace

DEVIO_REGISTER_FEATURE(Feature1D4BWirelessStatus, 1D4B);

Feature1D4BWirelessStatus::Feature1D4BWirelessStatus(Byte index, std::weak_ptr<IDevice> device)
    : Feature(IFeature1D4BWirelessStatus::kFeatureId, index, std::move(device)) {
    xLogPrint(kTag, 2, "devio::Feature1D4BWirelessStatus::Feature1D4BWirelessStatus", "ctor");
}

Feature1D4BWirelessStatus::~Feature1D4BWirelessStatus() {
    xLogPrint(kTag, 2, "devio::Feature1D4BWirelessStatus::~Feature1D4BWirelessStatus", "dtor");
}

// The function number is ignored, so every notification of this feature goes through the same
// decoding.
void Feature1D4BWirelessStatus::handleFeatureReport(int /*function*/, const std::vector<Byte>& params) {
    xLogPrint(kTag, 2, "devio::Feature1D4BWirelessStatus::onFeatureReport", "Feature1D4BWirelessStatus::onFeatureReport");
    // A short notification sets CommandResponseTooShort as the thread error and raises no event.
    if (params.size() < 3) {
        set_thread_error(CommandResponseTooShort);
        return;
    }
    // Any value other than 1, such as 0 or 2, reads as false.
    const bool reconnect = params[0] == 1;
    const bool configNeeded = params[1] == 1;
    const bool powerSwitch = params[2] == 1;
    // The lambda captures the three flags by value, so it does not refer to params after this call
    // returns.
    Producer<IFeature1D4BWirelessStatus::Report>::produce(
        [=](IFeature1D4BWirelessStatus::Report* s) { s->onWirelessStatusEvent(reconnect, configNeeded, powerSwitch); },
        "Feature1D4BWirelessStatus::Report::onWirelessStatusEvent");
}

}  // namespace devio
