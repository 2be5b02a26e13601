#pragma once
/// \file
/// DFU control (0x00C1), the second generation: restarts a device in its
/// application firmware into its bootloader.

#include "devio/Export.h"

namespace devio {

class DEVIO_API IFeature00c1DFUControl {
public:
    static constexpr int kFeatureId = 0x00C1;

    // Declared for the family; this feature has the producer but never raises it.
    class ConfigReport {
    public:
        virtual void onConfigReport(unsigned /*swid*/, unsigned short /*value*/) {}
        virtual ~ConfigReport() = default;
    };

    virtual ~IFeature00c1DFUControl() = default;

    // value: reply parameter byte 1.
    virtual bool GetDfuControl(int* value) = 0;
    // Waits for the device's reply.
    virtual bool EnterDFU(unsigned char a, unsigned char b, unsigned char c, unsigned char d) = 0;
};

}  // namespace devio
