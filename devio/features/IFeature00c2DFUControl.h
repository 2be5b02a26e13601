#pragma once
/// \file
/// DFU control (0x00C2): restarts a device in its application firmware into
/// its bootloader.

#include "devio/Export.h"

namespace devio {

class DEVIO_API IFeature00c2DFUControl {
public:
    static constexpr int kFeatureId = 0x00C2;

    // Declared for the family; this feature has the producer but never raises it.
    class ConfigReport {
    public:
        virtual void onConfigReport(unsigned /*swid*/, unsigned short /*value*/) {}
        virtual ~ConfigReport() = default;
    };

    virtual ~IFeature00c2DFUControl() = default;

    // flag: bit 0 of reply parameter byte 2.
    virtual bool GetDfuControl(bool* flag) = 0;
    // Sent without waiting: the device leaves its application firmware at once.
    virtual bool EnterDFU(unsigned char a, unsigned char b) = 0;
};

}  // namespace devio
