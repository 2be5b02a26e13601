#pragma once
// Process-wide map from feature number to the creator of its feature class.
// Each feature unit registers itself before main() runs.

#include <functional>
#include <map>
#include <memory>

#include "devio/base/Byte.h"

namespace devio {

class IDevice;
class IFeature;

class FeatureRegistry {
public:
    using Creator = std::function<std::shared_ptr<IFeature>(Byte index, std::weak_ptr<IDevice> device)>;

    // Replaces an earlier creator of the same number. Returns true.
    static bool registerFeature(int featureId, Creator creator);
    // The registered class's object, else a plain Feature.
    static std::shared_ptr<IFeature> makeFeature(int featureId, Byte index, std::weak_ptr<IDevice> device);
    static bool registered(int featureId);
    static std::size_t size();

private:
    static std::map<int, Creator>& table();
};

}  // namespace devio
