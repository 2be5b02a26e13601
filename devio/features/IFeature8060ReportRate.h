#pragma once
/// \file
/// 0x8060: the interval between the device's reports, in milliseconds (1 to 8).

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature8060ReportRate, 0x8060,
    // fn 0: the first reply byte, the rates the device supports, as it gives them.
    Op(bool GetSupportedReportRates(std::uint8_t* rates)),
    // fn 1; a value outside 1 to 8 fails and leaves rate alone.
    Op(bool GetReportRate(std::uint8_t* rate)),
    // fn 2; a rate outside 1 to 8 fails without a request.
    Op(bool SetReportRate(std::uint8_t rate)));

}  // namespace devio
