/*
 * Declares the DFU control feature: one request to enter DFU, plus a Producer of ConfigReport that
 * relays function 1 reports arriving as unexpected responses.
 */
#pragma once
// DFU control feature 0x00C0: restarts the device into its bootloader.

#include <memory>

#include "devio/base/Producer.h"
#include "devio/features/IFeature00c0DFUControl.h"
#include "devio/protocol/Feature.h"

namespace devio {

class Feature00c0DFUControl : public Feature,
                              public IFeature00c0DFUControl,
                              public Producer<IFeature00c0DFUControl::ConfigReport> {
public:
    Feature00c0DFUControl(Byte index, std::weak_ptr<IDevice> device);

    bool EnterDFU() override;

    void handleUnexpectedResponse(unsigned function, unsigned swid, const std::vector<Byte>& params) override;
};

}  // namespace devio
