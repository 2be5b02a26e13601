#pragma once
// The feature table of a protocol device: index -> feature object, with the
// discovery state (root verdict, complete enumeration). Thread-safe; its lock
// is never held while a request is sent.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "devio/base/Byte.h"
#include "devio/protocol/IFeature.h"

namespace devio {

class FeatureTable {
public:
    enum RootState { RootNotTried = 0, RootNotTvr20 = 1, RootLoaded = 2 };

    std::shared_ptr<IFeature> at(Byte index) const;
    bool empty() const;
    // Replaces any object at that index.
    void put(Byte index, std::shared_ptr<IFeature> feature);
    // Scans in index order; a later match wins.
    std::shared_ptr<IFeature> find(int featureId) const;
    // Every object in index order.
    std::vector<std::shared_ptr<IFeature>> list() const;
    // Drops everything but the root and resets the discovery state.
    void forget();

    RootState root_state() const { return root_state_.load(); }
    void set_root_state(RootState state) { root_state_.store(state); }
    bool all_loaded() const { return all_loaded_.load(); }
    void set_all_loaded(bool loaded) { all_loaded_.store(loaded); }

private:
    mutable std::mutex lock_;
    std::map<Byte, std::shared_ptr<IFeature>> table_;
    std::atomic<RootState> root_state_{RootNotTried};
    std::atomic<bool> all_loaded_{false};
};

}  // namespace devio
