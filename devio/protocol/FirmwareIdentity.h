#pragma once
// The firmware identity string of a device, read through feature 0x0003:
// firmware type, prefix, version and build text of the entity in use, and
// the unit id when the feature reports entities. A change of this string
// means the device runs other firmware.

#include <optional>
#include <string>

namespace devio {

class IFeature0003FirmwareInfo;

class FirmwareIdentity {
public:
    // Empty when a request fails. preferredEntity is tried first and
    // updated to the entity that was used. Each entity is asked at most
    // once per call: when no entity qualifies, the answer entity 0 already
    // gave during the walk is the fallback, not a second request.
    static std::string read(IFeature0003FirmwareInfo& info, int featureVersion, int& preferredEntity, bool cached);

private:
    struct Walk {
        bool done = false;
        std::string identity;
        // Type, prefix, version and build of entity 0, when the walk read it.
        std::optional<std::string> entityZero;
    };
    static Walk from_entities(IFeature0003FirmwareInfo& info, int& preferredEntity, bool cached);
    static std::string hex(unsigned value);
};

}  // namespace devio
