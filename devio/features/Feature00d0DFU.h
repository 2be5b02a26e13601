#pragma once
// The DFU transfer feature of a device running its bootloader.

#include <memory>
#include <vector>

#include "devio/base/Producer.h"
#include "devio/features/IFeature00d0DFU.h"
#include "devio/protocol/Feature.h"

namespace devio {

class Feature00d0DFU : public Feature, public IFeature00d0DFU, public Producer<IFeature00d0DFU::Report> {
public:
    Feature00d0DFU(Byte index, std::weak_ptr<IDevice> device);

    bool DFUStart(std::vector<Byte> packet, int* status, std::vector<Byte>* reply) override;
    bool DFUSendPacket(unsigned packetIndex, std::vector<Byte> packet) override;
    bool DFURestart(Byte value) override;

    // A status the device sends by itself, whatever its function number.
    void handleFeatureReport(int function, const std::vector<Byte>& params) override;

private:
    // Reply parameters up to the status byte; shorter replies fail as too short.
    bool exchangeWithStatus(int function, const std::vector<Byte>& packet, std::vector<Byte>& reply);
    void raiseStatus(unsigned packetNumber, const std::vector<Byte>& params);
};

}  // namespace devio
