/*
 * Declares the wireless status feature as a protocol Feature bound to an index and a device, and
 * as a producer of IFeature1D4BWirelessStatus::Report events.
 */
#pragma once
// The wireless status feature: turns the device's notifications into events.

#include <memory>
#include <vector>

#include "devio/base/Producer.h"
#include "devio/features/IFeature1D4BWirelessStatus.h"
#include "devio/protocol/Feature.h"

namespace devio {

class Feature1D4BWirelessStatus : public Feature,
                                  public IFeature1D4BWirelessStatus,
                                  public Producer<IFeature1D4BWirelessStatus::Report> {
public:
    Feature1D4BWirelessStatus(Byte index, std::weak_ptr<IDevice> device);
    ~Feature1D4BWirelessStatus() override;

    // Needs three parameter bytes and raises onWirelessStatusEvent with one flag per byte.
    void handleFeatureReport(int function, const std::vector<Byte>& params) override;
};

}  // namespace devio
