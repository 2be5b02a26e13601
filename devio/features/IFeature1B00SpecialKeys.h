#pragma once
/// \file
/// Special keys (0x1B00): the device's special controls, each known by a
/// 16-bit control id, and the notification of which of them are pressed.

#include <vector>

#include "devio/Export.h"

namespace devio {

class DEVIO_API IFeature1B00SpecialKeys {
public:
    static constexpr int kFeatureId = 0x1B00;

    class KeyReport {
    public:
        // Up to four control ids held down now; 0 fills the unused places.
        virtual void onKeyChange(std::vector<unsigned int> /*controls*/) {}
        virtual ~KeyReport() = default;
    };

    virtual ~IFeature1B00SpecialKeys() = default;

    // fn 0: the number of controls.
    virtual bool GetCount(int* count) = 0;
    // fn 1, for the control at index: its id, a second id and its flags.
    virtual bool GetCtrlIdInfo(int index, int* ctrlId, int* secondId, unsigned char* flags) = 0;
};

}  // namespace devio
