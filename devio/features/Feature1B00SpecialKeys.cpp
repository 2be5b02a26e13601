/*
 * Implements special-keys feature 0x1B00. It delegates the count and per-control queries to
 * SpecialKeysRequests and turns each incoming report into an onKeyChange for KeyReport
 * subscribers.
 */
#include "devio/features/Feature1B00SpecialKeys.h"

#include "devio/features/SpecialKeysRequests.h"
#include "devio/log/xLog.h"
#include "devio/protocol/FeatureRegistration.h"

namespace devio {

namespace {

constexpr const char* kTag = "Feature1B00SpecialKeys";

}  // namespace

DEVIO_REGISTER_FEATURE(Feature1B00SpecialKeys, 1B00);

Feature1B00SpecialKeys::Feature1B00SpecialKeys(Byte index, std::weak_ptr<IDevice> device)
    : Feature(IFeature1B00SpecialKeys::kFeatureId, index, std::move(device)) {}

bool Feature1B00SpecialKeys::GetCount(int* count) {
    return SpecialKeysRequests::getCount(*this, kTag, "devio::Feature1B00SpecialKeys::GetCount", count);
}

bool Feature1B00SpecialKeys::GetCtrlIdInfo(int index, int* ctrlId, int* secondId, unsigned char* flags) {
    return SpecialKeysRequests::getCtrlIdInfo(*this, index, ctrlId, secondId, flags);
}

void Feature1B00SpecialKeys::handleFeatureReport(int /*function*/, const std::vector<Byte>& params) {
    std::vector<unsigned int> controls = SpecialKeysRequests::controls(params);
    // An empty parse produces nothing, so subscribers never receive an empty list from this
    // feature.
    if (controls.empty()) return;
    Producer<IFeature1B00SpecialKeys::KeyReport>::produce(
        [controls](IFeature1B00SpecialKeys::KeyReport* s) { s->onKeyChange(controls); },
        "Feature1B00SpecialKeys::KeyReport::onKeyChange");
}

}  // namespace devio
