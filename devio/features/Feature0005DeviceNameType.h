/*
 * Declares the device name and type feature: name length, raw name chunks, the assembled name and
 * the type as int or char. The mutex guards the last assembled name, which GetDeviceName writes
 * from whichever thread calls it.
 */
#pragma once
// The device name and type feature.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devio/features/IFeature0005DeviceNameType.h"
#include "devio/protocol/Feature.h"

namespace devio {

class Feature0005DeviceNameType : public Feature, public IFeature0005DeviceNameType {
public:
    Feature0005DeviceNameType(Byte index, std::weak_ptr<IDevice> device);

    bool GetCount(int* count) override;
    bool GetDeviceName(std::string* name) override;
    bool GetDeviceNameChunk(int offset, std::vector<Byte>* chunk) override;
    bool GetDeviceType(int* type) override;
    bool GetDeviceType(char* type) override;

private:
    bool readType(int& type);

    // The name as last assembled.
    std::mutex name_lock_;
    std::string name_;
};

}  // namespace devio
