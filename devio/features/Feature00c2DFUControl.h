/*
 * Declares the 0x00C2 feature class on the Feature base with its interface and a ConfigReport
 * producer. Here GetDfuControl reports a bool and EnterDFU takes two bytes, which the
 * implementation sends inside a seven-byte parameter list.
 */
#pragma once
// DFU control feature 0x00C2: restarts the device into its bootloader.

#include <memory>

#include "devio/base/Producer.h"
#include "devio/features/IFeature00c2DFUControl.h"
#include "devio/protocol/Feature.h"

namespace devio {

class Feature00c2DFUControl : public Feature,
                              public IFeature00c2DFUControl,
                              public Producer<IFeature00c2DFUControl::ConfigReport> {
public:
    Feature00c2DFUControl(Byte index, std::weak_ptr<IDevice> device);

    bool GetDfuControl(bool* flag) override;
    bool EnterDFU(unsigned char a, unsigned char b) override;

    void handleUnexpectedResponse(unsigned function, unsigned swid, const std::vector<Byte>& params) override;
};

}  // namespace devio
