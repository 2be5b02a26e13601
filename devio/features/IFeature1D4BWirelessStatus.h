#pragma once
/// \file
/// Wireless status (0x1D4B): a receiver-attached device announcing that its
/// link came back and whether the host must configure it again.

#include "devio/Export.h"

namespace devio {

class DEVIO_API IFeature1D4BWirelessStatus {
public:
    static constexpr int kFeatureId = 0x1D4B;

    class Report {
    public:
        virtual void onWirelessStatusEvent(bool /*reconnect*/, bool /*configNeeded*/, bool /*powerSwitch*/) {}
        virtual ~Report() = default;
    };

    virtual ~IFeature1D4BWirelessStatus() = default;
};

}  // namespace devio
