/*
 * Backs the table with a map keyed by index under one mutex; each accessor hands out shared_ptr
 * copies, so callers use features after the lock is released.
 */
#include "devio/protocol/FeatureTable.h"

namespace devio {

std::shared_ptr<IFeature> FeatureTable::at(Byte index) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = table_.find(index);
    return found == table_.end() ? nullptr : found->second;
}

bool FeatureTable::empty() const {
    std::lock_guard<std::mutex> guard(lock_);
    return table_.empty();
}

void FeatureTable::put(Byte index, std::shared_ptr<IFeature> feature) {
    std::lock_guard<std::mutex> guard(lock_);
    table_[index] = std::move(feature);
}

std::shared_ptr<IFeature> FeatureTable::find(int featureId) const {
    std::lock_guard<std::mutex> guard(lock_);
    std::shared_ptr<IFeature> found;
    for (const auto& [index, feature] : table_) {
        // There is no early exit: if indexes 3 and 7 both hold the number, index 7 is returned.
        if (feature && feature->featureId() == featureId) found = feature;
    }
    return found;
}

std::vector<std::shared_ptr<IFeature>> FeatureTable::list() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::shared_ptr<IFeature>> out;
    for (const auto& [index, feature] : table_) {
        // Null entries stored through put are skipped.
        if (feature) out.push_back(feature);
    }
    return out;
}

void FeatureTable::forget() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Index 0 is carried across the clear, so the root object survives forget.
        const auto root = table_.find(0);
        std::shared_ptr<IFeature> kept = root == table_.end() ? nullptr : root->second;
        table_.clear();
        if (kept) table_[0] = std::move(kept);
    }
    // These flags are atomics outside the map's lock, so they are reset after the map.
    root_state_.store(RootNotTried);
    all_loaded_.store(false);
}

}  // namespace devio
