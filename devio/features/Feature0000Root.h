/*
 * Declares the root feature, which looks up a feature's index and flags by id, queries the
 * protocol and target software versions and pings the device. Its three atomic fields let threads
 * share the protocol byte, the target software byte and a known flag without a lock, starting at
 * zero and false.
 */
#pragma once
// The root feature of a Tavro 2.0 device.

#include <atomic>
#include <memory>

#include "devio/features/IFeature0000Root.h"
#include "devio/protocol/Feature.h"

namespace devio {

class Feature0000Root : public Feature, public IFeature0000Root {
public:
    Feature0000Root(Byte index, std::weak_ptr<IDevice> device);

    bool GetFeature(int featureId, int* featureIndex, bool* obsolete, bool* hidden, bool* engineering, int* version,
                    bool useCache) override;
    bool GetProtocolVersion(Byte pingSent, Byte* protocol, Byte* targetSw, Byte* pingReceived) override;
    bool TargetSw(Byte* protocol, int* targetSw) override;
    bool Ping(Byte data) override;

private:
    std::atomic<bool> target_known_{false};
    std::atomic<Byte> protocol_{0};
    std::atomic<Byte> target_software_{0};
};

}  // namespace devio
