/*
 * Turns notifications of the lock-keys and battery features into text lines for print, reading the
 * bytes directly; reads tells callers which features an instance can handle.
 */
#include "examples/devio-monitor/RawFeatureWatch.h"

#include "examples/devio-monitor/EventText.h"

namespace devio_monitor {

namespace {

constexpr int kLockKeys = 0x4220;
constexpr int kBattery = 0x1000;
// Battery notification: level, next level (percent), status.
constexpr std::size_t kBatteryLength = 3;

}  // namespace

RawFeatureWatch::RawFeatureWatch(std::shared_ptr<devio::IFeature> feature, Print print)
    : feature_id_(feature->featureId()), print_(std::move(print)) {
    subscribe(feature, devio::kDeliveryRunLoop, "devio-monitor");
}

// Unsubscribing here stops reports from reaching print_ once the object is gone.
RawFeatureWatch::~RawFeatureWatch() { unsubscribe_all(); }

bool RawFeatureWatch::reads(int featureId) { return featureId == kLockKeys || featureId == kBattery; }

void RawFeatureWatch::onFeatureReport(int /*function*/, const std::vector<devio::Byte>& params) {
    if (feature_id_ == kLockKeys && !params.empty()) {
        print_("lock keys: " + EventText::hex2(params[0]));
    } else if (feature_id_ == kBattery && params.size() >= kBatteryLength) {
        print_("battery: " + std::to_string(params[0]) + "% (next " + std::to_string(params[1]) + "%, status " +
               std::to_string(params[2]) + ")");
    }
}

}  // namespace devio_monitor
