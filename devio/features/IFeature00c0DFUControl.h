#pragma once
/// \file
/// DFU control (0x00C0), the first generation: restarts a device in its
/// application firmware into its bootloader.

#include "devio/Export.h"

namespace devio {

class DEVIO_API IFeature00c0DFUControl {
public:
    static constexpr int kFeatureId = 0x00C0;

    // Another program's function-1 reply: its swid and parameter bytes 0..1
    // (big-endian).
    class ConfigReport {
    public:
        virtual void onConfigReport(unsigned /*swid*/, unsigned short /*value*/) {}
        virtual ~ConfigReport() = default;
    };

    virtual ~IFeature00c0DFUControl() = default;

    // Waits for the device's reply.
    virtual bool EnterDFU() = 0;
};

}  // namespace devio
