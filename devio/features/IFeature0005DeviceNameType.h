#pragma once
/// \file
/// Device name and type (0x0005): the marketing name, read in chunks, and the
/// device type. Every request may be answered from the reply cache.

#include <string>
#include <vector>

#include "devio/Export.h"
#include "devio/base/Byte.h"

namespace devio {

class DEVIO_API IFeature0005DeviceNameType {
public:
    static constexpr int kFeatureId = 0x0005;

    virtual ~IFeature0005DeviceNameType() = default;

    // Name length in characters.
    virtual bool GetCount(int* count) = 0;
    // The whole name, assembled from chunks.
    virtual bool GetDeviceName(std::string* name) = 0;
    // The characters from offset on, as many as one reply carries.
    virtual bool GetDeviceNameChunk(int offset, std::vector<Byte>* chunk) = 0;
    virtual bool GetDeviceType(int* type) = 0;
    virtual bool GetDeviceType(char* type) = 0;
};

}  // namespace devio
