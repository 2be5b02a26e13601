#include "devio/protocol/FeatureRegistry.h"

#include <mutex>

#include "devio/protocol/Feature.h"

namespace devio {

namespace {
std::mutex& registry_lock() {
    static std::mutex lock;
    return lock;
}
}  // namespace

std::map<int, FeatureRegistry::Creator>& FeatureRegistry::table() {
    static std::map<int, Creator> creators;
    return creators;
}

bool FeatureRegistry::registerFeature(int featureId, Creator creator) {
    std::lock_guard<std::mutex> guard(registry_lock());
    table()[featureId] = std::move(creator);
    return true;
}

std::shared_ptr<IFeature> FeatureRegistry::makeFeature(int featureId, Byte index, std::weak_ptr<IDevice> device) {
    Creator creator;
    {
        std::lock_guard<std::mutex> guard(registry_lock());
        const auto found = table().find(featureId);
        if (found != table().end()) creator = found->second;
    }
    if (creator) return creator(index, std::move(device));
    return std::make_shared<Feature>(featureId, index, std::move(device));
}

bool FeatureRegistry::registered(int featureId) {
    std::lock_guard<std::mutex> guard(registry_lock());
    return table().count(featureId) != 0;
}

std::size_t FeatureRegistry::size() {
    std::lock_guard<std::mutex> guard(registry_lock());
    return table().size();
}

}  // namespace devio
