/*
 * Declares the feature-set feature, which reports the device's feature count and, for each index,
 * the feature id with its hidden, obsolete and version details; requests go through the Feature
 * base.
 */
#pragma once
// The feature-set feature of a Tavro 2.0 device.

#include <memory>

#include "devio/features/IFeature0001FeatureSet.h"
#include "devio/protocol/Feature.h"

namespace devio {

class Feature0001FeatureSet : public Feature, public IFeature0001FeatureSet {
public:
    Feature0001FeatureSet(Byte index, std::weak_ptr<IDevice> device);

    bool GetCount(int* count) override;
    bool GetFeatureID(int featureIndex, int* featureId, bool* engineeringHidden, bool* swHidden, bool* obsolete,
                      int* version) override;
};

}  // namespace devio
