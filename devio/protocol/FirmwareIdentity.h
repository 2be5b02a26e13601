#pragma once
// The firmware identity string of a device, read through feature 0x0003:
// firmware type, prefix, version and build text of the entity in use, and
// the unit id when the feature reports entities. A change of this string
// means the device runs other firmware.

#include <string>

namespace devio {

class IFeature0003FirmwareInfo;

class FirmwareIdentity {
public:
    // Empty when a request fails. preferredEntity is tried first and
    // updated to the entity that was used.
    static std::string read(IFeature0003FirmwareInfo& info, int featureVersion, int& preferredEntity, bool cached);

private:
    static std::string from_entities(IFeature0003FirmwareInfo& info, int& preferredEntity, bool cached, bool& done);
    static std::string hex(unsigned value);
};

}  // namespace devio
