/*
 * Declares the class for feature 0x00C1, joining the protocol Feature base, its interface and a
 * ConfigReport producer; the methods are only declared here. Unlike 0x00C2, GetDfuControl writes
 * an int and EnterDFU takes four bytes.
 */
#pragma once
// DFU control feature 0x00C1: restarts the device into its bootloader.

#include <memory>

#include "devio/base/Producer.h"
#include "devio/features/IFeature00c1DFUControl.h"
#include "devio/protocol/Feature.h"

namespace devio {

class Feature00c1DFUControl : public Feature,
                              public IFeature00c1DFUControl,
                              public Producer<IFeature00c1DFUControl::ConfigReport> {
public:
    Feature00c1DFUControl(Byte index, std::weak_ptr<IDevice> device);

    bool GetDfuControl(int* value) override;
    bool EnterDFU(unsigned char a, unsigned char b, unsigned char c, unsigned char d) override;

    void handleUnexpectedResponse(unsigned function, unsigned swid, const std::vector<Byte>& params) override;
};

}  // namespace devio
