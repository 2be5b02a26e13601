#pragma once
// Watches the notifications of one feature through the base feature event,
// for the features whose meaning the monitor reads itself from the bytes
// the device sends: lock keys (0x4220) and battery (0x1000).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devio/base/Subscriber.h"
#include "devio/protocol/IFeature.h"

namespace devio_monitor {

class RawFeatureWatch : public devio::Subscriber<devio::IFeature::FeatureReport> {
public:
    // line receives the text of each notification worth a line.
    using Print = std::function<void(const std::string& line)>;

    RawFeatureWatch(std::shared_ptr<devio::IFeature> feature, Print print);
    ~RawFeatureWatch() override;

    // The features this class can read.
    static bool reads(int featureId);

    void onFeatureReport(int function, const std::vector<devio::Byte>& params) override;

private:
    const int feature_id_;
    const Print print_;
};

}  // namespace devio_monitor
