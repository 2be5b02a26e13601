/*
 * Declares the wheel feature as a Feature plus three Producer bases, one per event kind: Report
 * for movement, RatchetSwitch for the switch, and SettingChange for mode replies sent to another
 * program.
 */
#pragma once
// The high-resolution wheel feature: capabilities, mode, ratchet switch,
// wheel movement and ratchet notifications, and other programs' mode changes.

#include <memory>
#include <vector>

#include "devio/base/Producer.h"
#include "devio/features/IFeature2121HiResWheel.h"
#include "devio/protocol/Feature.h"

namespace devio {

// Because several Producer bases share member names, the source qualifies each produce call with
// its base.
class Feature2121HiResWheel : public Feature,
                              public IFeature2121HiResWheel,
                              public Producer<IFeature2121HiResWheel::Report>,
                              public Producer<IFeature2121HiResWheel::SettingChange>,
                              public Producer<IFeature2121HiResWheel::RatchetSwitch> {
public:
    Feature2121HiResWheel(Byte index, std::weak_ptr<IDevice> device);

    // Outputs may be null; on a false return none of them has been written.
    bool GetWheelInfo(int* info, bool* cap0, bool* cap1, bool* cap2, bool* cap3) override;
    // Same as the five-output form, with the third mode bit left unreported.
    bool GetWheelMode(bool* modeBit0, bool* modeBit1, int* modeValue1, int* modeValue2) override;
    bool GetWheelMode(bool* modeBit0, bool* modeBit1, bool* modeBit2, int* modeValue1, int* modeValue2) override;
    // Sends the third mode bit clear; the outputs are decoded from the reply.
    bool SetWheelMode(bool modeBit0, bool modeBit1, unsigned char modeValue1, unsigned char modeValue2,
                      bool* outBit0, bool* outBit1, int* outValue1, int* outValue2) override;
    bool SetWheelMode(bool modeBit0, bool modeBit1, bool modeBit2, unsigned char modeValue1,
                      unsigned char modeValue2, bool* outBit0, bool* outBit1, bool* outBit2, int* outValue1,
                      int* outValue2) override;
    // Reads bit 0 of a one-byte reply.
    bool GetRatchetSwitch(bool* state) override;

    // fn 0: wheel movement; fn 1: ratchet switch.
    void handleFeatureReport(int function, const std::vector<Byte>& params) override;
    // Another program's fn 2: its new mode.
    void handleUnexpectedResponse(unsigned function, unsigned swid, const std::vector<Byte>& params) override;
};

}  // namespace devio
