#pragma once
/// \file
/// Feature set (0x0001): enumerates the device's features by index.
/// Every output pointer may be null.

#include "devio/Export.h"

namespace devio {

class DEVIO_API IFeature0001FeatureSet {
public:
    static constexpr int kFeatureId = 0x0001;

    virtual ~IFeature0001FeatureSet() = default;

    // Number of features, the root not counted.
    virtual bool GetCount(int* count) = 0;
    virtual bool GetFeatureID(int featureIndex, int* featureId, bool* engineeringHidden, bool* swHidden,
                              bool* obsolete, int* version) = 0;
};

}  // namespace devio
