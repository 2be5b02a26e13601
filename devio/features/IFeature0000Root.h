#pragma once
/// \file
/// Root feature (0x0000), always at index 0: maps a feature number to the
/// device's index for it, reports the protocol version and echoes a ping.
/// Every output pointer may be null.

#include "devio/Export.h"
#include "devio/base/Byte.h"

namespace devio {

class DEVIO_API IFeature0000Root {
public:
    static constexpr int kFeatureId = 0x0000;

    virtual ~IFeature0000Root() = default;

    // *featureIndex 0: the device lacks the feature.
    virtual bool GetFeature(int featureId, int* featureIndex, bool* obsolete, bool* hidden, bool* engineering,
                            int* version, bool useCache) = 0;
    virtual bool GetProtocolVersion(Byte pingSent, Byte* protocol, Byte* targetSw, Byte* pingReceived) = 0;
    // Read once (ping byte 0, cacheable), then remembered for the object's life.
    virtual bool TargetSw(Byte* protocol, int* targetSw) = 0;
    // Only a reply that echoes data completes the request.
    virtual bool Ping(Byte data) = 0;
};

}  // namespace devio
