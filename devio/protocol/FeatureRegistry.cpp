/*
 * Keeps two process-wide maps, from number to creator and from number to class name, each a
 * function-local static so that registrations from other units' static initialisers find them
 * already built; one mutex guards both.
 */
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

std::map<int, std::string>& FeatureRegistry::names() {
    static std::map<int, std::string> classNames;
    return classNames;
}

bool FeatureRegistry::registerFeature(int featureId, Creator creator, std::string className) {
    std::lock_guard<std::mutex> guard(registry_lock());
    // A later registration of the same number overwrites both entries, so the last to run wins.
    table()[featureId] = std::move(creator);
    names()[featureId] = std::move(className);
    return true;
}

std::string FeatureRegistry::className(int featureId) {
    std::lock_guard<std::mutex> guard(registry_lock());
    const auto found = names().find(featureId);
    return found == names().end() ? std::string() : found->second;
}

std::shared_ptr<IFeature> FeatureRegistry::makeFeature(int featureId, Byte index, std::weak_ptr<IDevice> device) {
    // The creator is copied out so that it runs after the lock is released.
    Creator creator;
    {
        std::lock_guard<std::mutex> guard(registry_lock());
        const auto found = table().find(featureId);
        if (found != table().end()) creator = found->second;
    }
    if (creator) return creator(index, std::move(device));
    // For example, a number nobody registered gets a plain Feature carrying that number and index.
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
