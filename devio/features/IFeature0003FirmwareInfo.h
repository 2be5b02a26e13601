#pragma once
/// \file
/// Firmware information (0x0003): the firmware entities of a device and the
/// derived version views. Every output pointer may be null.

#include <string>
#include <vector>

#include "devio/Export.h"
#include "devio/base/Byte.h"

namespace devio {

class DEVIO_API IFeature0003FirmwareInfo {
public:
    static constexpr int kFeatureId = 0x0003;

    virtual ~IFeature0003FirmwareInfo() = default;

    virtual bool GetEntityCount(int* count, int* unitId, int* transport, int* pid1, int* pid2,
                                int* pid3, int* extendedModelId, bool useCache) = 0;
    // Text form: version and build as the hexadecimal text of the raw BCD values.
    virtual bool GetFwInfo(int entity, int* fwType, std::string* prefix, std::string* version,
                           std::string* build, int* rdnf, std::vector<Byte>* extra,
                           bool useCache) = 0;
    // Raw form.
    virtual bool GetFwInfo(int entity, int* fwType, std::string* prefix,
                           unsigned short* bcdVersion, unsigned short* bcdBuild, int* rdnf,
                           std::vector<Byte>* extra, bool useCache) = 0;
    // kind 0: main firmware, 1: bootloader.
    virtual bool GetFwVersionByKind(int kind, std::string* formatted, unsigned short* build,
                                    unsigned short* version, int* rdnf) = 0;
    // "major.minor.build" of the first entity of type 0.
    virtual bool GetFwFormattedVersion(std::string* formatted) = 0;
    virtual bool GetFwInfoByType(int fwType, std::string* prefix, unsigned short* bcdVersion,
                                 unsigned short* bcdBuild, int* rdnf,
                                 std::vector<Byte>* extra) = 0;
    virtual bool GetModelId(int* model) = 0;
    virtual bool GetExtendedModelId(int* extendedModelId, bool useCache) = 0;
};

}  // namespace devio
