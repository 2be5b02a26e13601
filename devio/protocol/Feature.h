#pragma once
// Base of every feature object: the feature's identity in the device's table,
// the three ways of sending a request, the two kinds of report it receives,
// and its part in the device's configuration ownership. A feature number
// without a class of its own is served by a plain Feature.

#include <atomic>
#include <memory>
#include <vector>

#include "devio/base/Byte.h"
#include "devio/base/Producer.h"
#include "devio/protocol/IDevice.h"
#include "devio/protocol/IFeature.h"

namespace devio {

class Feature : public IFeature,
                public Producer<IFeature::FeatureReport>,
                public std::enable_shared_from_this<Feature> {
public:
    Feature(int featureId, Byte index, std::weak_ptr<IDevice> device);
    ~Feature() override = default;

    int featureId() override { return feature_id_; }
    bool sendFeatureCommandNoReply(int function, const std::vector<Byte>& params) override;
    bool sendFeatureCommand(int function, const std::vector<Byte>& params, std::vector<Byte>& reply,
                            bool useCache) override;
    bool sendFeatureCommandMatching(int function, const std::vector<Byte>& params, std::vector<Byte>& reply,
                                    bool useCache, std::vector<int> matchPositions) override;
    bool is_configured() override { return configured_.load(); }
    bool is_pending() override { return pending_.load(); }
    std::shared_ptr<IDevice> device() override { return device_.lock(); }
    bool obsolete() override { return obsolete_.load(); }
    bool hidden() override { return hidden_.load(); }
    bool engineering() override { return engineering_.load(); }
    Byte featureIndex() override { return index_; }
    int version() override { return version_.load(); }
    std::shared_ptr<IFeature> self() override;

    // Replays queued changes at a connection; the default has none.
    virtual bool write_pending_changes(bool deviceConfigured);
    // Subclass handling of notifications and of other programs' replies.
    virtual void handleFeatureReport(int function, const std::vector<Byte>& params);
    virtual void handleUnexpectedResponse(unsigned function, unsigned swid, const std::vector<Byte>& params);

    // Called by the device: subscribers first, then the subclass handler.
    void onFeatureReport(int function, const std::vector<Byte>& params);
    void onUnexpectedResponse(unsigned function, unsigned swid, const std::vector<Byte>& params);

    bool set_configured();
    bool set_pending();

    // Device side: enumeration flags and the configuration state.
    void set_enumeration(bool obsolete, bool hidden, bool engineering, int version);
    void clear_configured() { configured_.store(false); }
    void clear_pending() { pending_.store(false); }
    void set_writing_pending(bool writing) { writing_pending_.store(writing); }

private:
    bool exchange(int function, const std::vector<Byte>& params, std::vector<Byte>& reply, bool useCache,
                  const std::vector<int>& matchPositions);

    std::atomic<bool> obsolete_{false};
    std::atomic<bool> hidden_{false};
    std::atomic<bool> engineering_{false};
    std::atomic<int> version_{0};
    const int feature_id_;
    const Byte index_;
    const std::weak_ptr<IDevice> device_;
    std::atomic<bool> configured_{false};
    std::atomic<bool> pending_{false};
    std::atomic<bool> writing_pending_{false};
};

}  // namespace devio
