#pragma once
/// \file
/// 0x2201: the sensors' resolution, from a list the device gives.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature2201AdjustableDPI, 0x2201,
    // fn 0 (cached): the number of sensors.
    Op(bool GetSensorCount(int* count)),
    // fn 1 (cached): the sensor's resolutions, and the step between them when
    // the device gives one (0 otherwise).
    Op(bool GetSensorDPIList(std::vector<std::uint16_t>* list, int* step, int sensor)),
    // fn 2: the current resolution.
    Op(bool GetSensorDPI(std::uint16_t* dpi, int sensor)),
    // fn 2 (cached): the default resolution.
    Op(bool GetDefaultDPI(std::uint16_t* dpi, int sensor)),
    // fn 3.
    Op(bool SetSensorDPI(std::uint16_t dpi, int sensor)),
    // No request of its own: SetSensorDPI with dpi brought within the list's ends.
    Op(bool SetSensorDPIClamped(std::uint16_t dpi, int sensor)));

}  // namespace devio
