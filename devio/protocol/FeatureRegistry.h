#pragma once
// Process-wide map from feature number to the creator of its feature class.
// Each feature unit registers itself before main() runs.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "devio/base/Byte.h"

namespace devio {

class IDevice;
class IFeature;

class FeatureRegistry {
public:
    using Creator = std::function<std::shared_ptr<IFeature>(Byte index, std::weak_ptr<IDevice> device)>;

    // Replaces an earlier creator (and class name) of the same number. Returns true.
    static bool registerFeature(int featureId, Creator creator, std::string className = {});
    // The registered class's object, else a plain Feature.
    static std::shared_ptr<IFeature> makeFeature(int featureId, Byte index, std::weak_ptr<IDevice> device);
    static bool registered(int featureId);
    static std::size_t size();
    // The registered class's name ("Feature2121HiResWheel"), empty when none is.
    static std::string className(int featureId);

private:
    static std::map<int, Creator>& table();
    static std::map<int, std::string>& names();
};

}  // namespace devio
