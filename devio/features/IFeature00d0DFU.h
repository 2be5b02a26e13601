#pragma once
/// \file
/// DFU transfer (0x00D0): carries a firmware image into a device running its
/// bootloader, in 16-byte packets, and reports the device's status.

#include <vector>

#include "devio/Export.h"
#include "devio/base/Byte.h"

namespace devio {

class DEVIO_API IFeature00d0DFU {
public:
    static constexpr int kFeatureId = 0x00D0;

    // packetNumber: parameter bytes 2..3 (big-endian) of a notification, or the
    // number of the packet just sent; params: the whole parameter part, status
    // in params[4].
    class Report {
    public:
        virtual void onDfuStatus(unsigned packetNumber, std::vector<Byte> params) = 0;
        virtual ~Report() = default;
    };

    virtual ~IFeature00d0DFU() = default;

    // First packet of an image; *status receives reply parameter byte 4.
    virtual bool DFUStart(std::vector<Byte> packet, int* status, std::vector<Byte>* reply) = 0;
    // Sends packet number packetIndex + 1 and raises the reply as a status report.
    virtual bool DFUSendPacket(unsigned packetIndex, std::vector<Byte> packet) = 0;
    // Ends the transfer; the device restarts.
    virtual bool DFURestart(Byte value) = 0;
};

}  // namespace devio
