/*
 * Declares the firmware information feature. Public getters expose the entity count and model ids
 * from function 0 and per-entity firmware details from function 1. The private Entity struct holds
 * one decoded entity, readEntity fills it from the device, and the findEntity template scans
 * entities for the searches by kind, by type and for the formatted version.
 */
#pragma once
// The firmware information feature of a Tavro 2.0 device.

#include <memory>
#include <string>
#include <vector>

#include "devio/features/IFeature0003FirmwareInfo.h"
#include "devio/protocol/Feature.h"

namespace devio {

class Feature0003FirmwareInfo : public Feature, public IFeature0003FirmwareInfo {
public:
    Feature0003FirmwareInfo(Byte index, std::weak_ptr<IDevice> device);

    bool GetEntityCount(int* count, int* unitId, int* transport, int* pid1, int* pid2, int* pid3,
                        int* extendedModelId, bool useCache) override;
    bool GetFwInfo(int entity, int* fwType, std::string* prefix, std::string* version, std::string* build,
                   int* rdnf, std::vector<Byte>* extra, bool useCache) override;
    bool GetFwInfo(int entity, int* fwType, std::string* prefix, unsigned short* bcdVersion,
                   unsigned short* bcdBuild, int* rdnf, std::vector<Byte>* extra, bool useCache) override;
    bool GetFwVersionByKind(int kind, std::string* formatted, unsigned short* build, unsigned short* version,
                            int* rdnf) override;
    bool GetFwFormattedVersion(std::string* formatted) override;
    bool GetFwInfoByType(int fwType, std::string* prefix, unsigned short* bcdVersion, unsigned short* bcdBuild,
                         int* rdnf, std::vector<Byte>* extra) override;
    bool GetModelId(int* model) override;
    bool GetExtendedModelId(int* extendedModelId, bool useCache) override;

private:
    // One decoded entity: type 0..15, a three-character prefix, the raw 16-bit version and build,
    // rdnf from one byte and seven extra bytes.
    struct Entity {
        int type = 0;
        std::string prefix;
        unsigned short version = 0;
        unsigned short build = 0;
        int rdnf = 0;
        std::vector<Byte> extra;
    };

    // Sends function 1 for one entity and decodes it into out; a reply under 16 bytes fails with
    // CommandResponseTooShort and leaves out unchanged.
    bool readEntity(int entity, Entity& out, bool useCache);
    // Reads entities 0, 1, ... until accept() takes one; false at the end of
    // the list (last error unchanged) or at the first failed request.
    template <class Accept>
    bool findEntity(Entity& found, Accept accept);
    // Kind 0 accepts three prefixes, kind 1 exactly one, and any other kind none.
    static bool acceptedForKind(int kind, const std::string& prefix);
};

}  // namespace devio
