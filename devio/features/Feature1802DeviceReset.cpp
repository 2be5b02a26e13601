#include "devio/features/Feature1802DeviceReset.h"

#include "devio/log/xLog.h"
#include "devio/protocol/FeatureRegistry.h"

namespace devio {

namespace {

constexpr const char* kTag = "Feature1802DeviceReset";

std::atomic<bool> g_inclusion_logged{false};

struct Registration {
    Registration() {
        FeatureRegistry::registerFeature(IFeature1802DeviceReset::kFeatureId,
                                         [](Byte index, std::weak_ptr<IDevice> device) {
                                             return std::make_shared<Feature1802DeviceReset>(index, std::move(device));
                                         });
        IFeatureForceInclusion1802 included;
    }
};
const Registration g_registration;

}  // namespace

IFeatureForceInclusion1802::IFeatureForceInclusion1802()
    : FeatureForceInclusion(g_inclusion_logged, "1802", "Feature1802DeviceReset",
                            "devio::IFeatureForceInclusion1802::IFeatureForceInclusion1802") {}

Feature1802DeviceReset::Feature1802DeviceReset(Byte index, std::weak_ptr<IDevice> device)
    : Feature(IFeature1802DeviceReset::kFeatureId, index, std::move(device)) {}

bool Feature1802DeviceReset::forceDeviceReset() {
    std::vector<Byte> r;
    if (sendFeatureCommand(0, {}, r, false)) return true;
    xLogPrint(kTag, 3, "devio::Feature1802DeviceReset::forceDeviceReset", "Feature1802DeviceReset::forceDeviceReset failed");
    return false;
}

}  // namespace devio
