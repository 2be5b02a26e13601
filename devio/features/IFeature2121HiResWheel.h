#pragma once
/// \file
/// High-resolution wheel (0x2121): the wheel's capabilities, its mode (three
/// flags and two values), the ratchet switch, and notifications of wheel
/// movement and ratchet changes. Another program setting the mode becomes a
/// setting-change event.

#include "devio/Export.h"

namespace devio {

class DEVIO_API IFeature2121HiResWheel {
public:
    static constexpr int kFeatureId = 0x2121;

    class Report {
    public:
        virtual void onWheelMovement(bool /*flag*/, unsigned int /*nibble*/, int /*value1*/, int /*value2*/) {}
        virtual ~Report() = default;
    };

    class RatchetSwitch {
    public:
        virtual void onRatchetSwitch(bool /*state*/) {}
        virtual ~RatchetSwitch() = default;
    };

    class SettingChange {
    public:
        virtual void onSettingChange(unsigned int /*swid*/, bool /*modeBit0*/, bool /*modeBit1*/, bool /*modeBit2*/,
                                     unsigned int /*modeValue1*/, unsigned int /*modeValue2*/) {}
        virtual ~SettingChange() = default;
    };

    virtual ~IFeature2121HiResWheel() = default;

    // fn 0 (cached): a count or factor and four capability flags.
    virtual bool GetWheelInfo(int* info, bool* cap0, bool* cap1, bool* cap2, bool* cap3) = 0;
    // fn 1; the short form leaves out mode bit 2.
    virtual bool GetWheelMode(bool* modeBit0, bool* modeBit1, int* modeValue1, int* modeValue2) = 0;
    virtual bool GetWheelMode(bool* modeBit0, bool* modeBit1, bool* modeBit2, int* modeValue1, int* modeValue2) = 0;
    // fn 2; the outputs receive the mode the device now holds. The short
    // form sends mode bit 2 as 0 and has no output for it.
    virtual bool SetWheelMode(bool modeBit0, bool modeBit1, unsigned char modeValue1, unsigned char modeValue2,
                              bool* outBit0, bool* outBit1, int* outValue1, int* outValue2) = 0;
    virtual bool SetWheelMode(bool modeBit0, bool modeBit1, bool modeBit2, unsigned char modeValue1,
                              unsigned char modeValue2, bool* outBit0, bool* outBit1, bool* outBit2, int* outValue1,
                              int* outValue2) = 0;
    // fn 3: the ratchet switch state.
    virtual bool GetRatchetSwitch(bool* state) = 0;
};

}  // namespace devio
