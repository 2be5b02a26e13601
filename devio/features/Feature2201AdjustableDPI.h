#pragma once
// The adjustable resolution feature: the model for list-valued replies.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature2201AdjustableDPI.h"

namespace devio {

class Feature2201AdjustableDPI : public CatalogueFeature<IFeature2201AdjustableDPI> {
public:
    Feature2201AdjustableDPI(Byte index, std::weak_ptr<IDevice> device)
        : CatalogueFeature("Feature2201AdjustableDPI", index, std::move(device)) {}

    bool GetSensorCount(int* count) override;
    bool GetSensorDPIList(std::vector<std::uint16_t>* list, int* step, int sensor) override;
    bool GetSensorDPI(std::uint16_t* dpi, int sensor) override;
    bool GetDefaultDPI(std::uint16_t* dpi, int sensor) override;
    bool SetSensorDPI(std::uint16_t dpi, int sensor) override;
    bool SetSensorDPIClamped(std::uint16_t dpi, int sensor) override;

    // Decodes a list reply (from byte 1: values, step words, a 0x0000 end).
    // False with MalformedData on a dangling byte.
    static bool decodeList(const std::vector<Byte>& reply, std::vector<std::uint16_t>& list, int& step);
};

}  // namespace devio
