#pragma once
/// \file
/// Special keys (0x1B03): enumeration as 0x1B00, plus diverting a control so
/// that its presses come to the host as notifications. A diversion that could
/// not reach the device waits for its next connection.

#include <vector>

#include "devio/Export.h"

namespace devio {

class DEVIO_API IFeature1B03SpecialKeys {
public:
    static constexpr int kFeatureId = 0x1B03;

    class KeyReport {
    public:
        // Up to four control ids held down now; 0 fills the unused places.
        virtual void onKeyChange(std::vector<unsigned int> /*controls*/) {}
        // Another program (swid) changed a control's diversion.
        virtual void OnKeyDiverted(unsigned int /*swid*/, unsigned int /*control*/, bool /*diverted*/) {}
        virtual ~KeyReport() = default;
    };

    virtual ~IFeature1B03SpecialKeys() = default;

    // fn 0: the number of controls.
    virtual bool GetCount(int* count) = 0;
    // fn 1, for the control at index: its id, a second id and its flags.
    virtual bool GetCtrlIdInfo(int index, int* ctrlId, int* secondId, unsigned char* flags) = 0;
    // fn 4: the control's reporting value (bit 0: diverted).
    virtual bool GetCtrlIdReporting(int ctrlId, unsigned char* reporting) = 0;
    // fn 5; queued while the device is away and sent at its next connection.
    virtual bool SetCtrlIdReporting(int ctrlId, unsigned char reporting) = 0;
};

}  // namespace devio
