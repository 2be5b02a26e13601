#pragma once
/// \file
/// Special keys (0x1B04): enumeration and diversion as 0x1B03, plus remapping
/// a control to another and raw pointer motion while a diverted control is
/// held. A change that could not reach the device waits for its next connection.

#include <vector>

#include "devio/Export.h"

namespace devio {

class DEVIO_API IFeature1B04SpecialKeys {
public:
    static constexpr int kFeatureId = 0x1B04;

    class KeyReport {
    public:
        // Up to four control ids held down now; 0 fills the unused places.
        virtual void onKeyChange(std::vector<unsigned int> /*controls*/) {}
        // Another program (swid) changed a control's reporting: flag bit 1,
        // diverted (bit 0) and the control it is remapped to.
        virtual void OnKeyDiverted(unsigned int /*swid*/, unsigned int /*control*/, bool /*flagBit1*/,
                                   bool /*diverted*/, unsigned int /*remap*/) {}
        virtual ~KeyReport() = default;
    };

    class RawXYReport {
    public:
        virtual void onRawXY(int /*dx*/, int /*dy*/) {}
        virtual ~RawXYReport() = default;
    };

    virtual ~IFeature1B04SpecialKeys() = default;

    // fn 0: the number of controls.
    virtual bool GetCount(int* count) = 0;
    // fn 1, for the control at index: its id, a second id, its flags and
    // four further one-byte values (0 when the device sent fewer bytes).
    virtual bool GetCtrlIdInfo(int index, int* ctrlId, int* secondId, unsigned char* flags, int* value5,
                               int* value6, unsigned char* value7, unsigned char* value8) = 0;
    // fn 2: the control's reporting value and the control it is remapped to.
    virtual bool GetCtrlIdReporting(int ctrlId, unsigned char* reporting, int* remap) = 0;
    // fn 3; queued while the device is away and sent at its next connection.
    virtual bool SetCtrlIdReporting(int ctrlId, unsigned char reporting, int remap) = 0;
};

}  // namespace devio
