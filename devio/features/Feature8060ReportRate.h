#pragma once
// The report rate feature. Not a pending-change member: a rate set while
// the device is away is not kept.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature8060ReportRate.h"

namespace devio {

class Feature8060ReportRate : public CatalogueFeature<IFeature8060ReportRate> {
public:
    // The device reports every 1 to 8 ms.
    static bool validRate(std::uint8_t rate) { return rate >= 1 && rate <= 8; }

    Feature8060ReportRate(Byte index, std::weak_ptr<IDevice> device)
        : CatalogueFeature("Feature8060ReportRate", index, std::move(device)) {}

    bool GetSupportedReportRates(std::uint8_t* rates) override;
    bool GetReportRate(std::uint8_t* rate) override;
    bool SetReportRate(std::uint8_t rate) override;
};

}  // namespace devio
