#include "devio/protocol/FirmwareIdentity.h"

#include <vector>

#include "devio/features/IFeature0003FirmwareInfo.h"

namespace devio {

std::string FirmwareIdentity::hex(unsigned value) {
    constexpr const char* digits = "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 0x0F]);
        value >>= 4;
    } while (value != 0);
    return text;
}

std::string FirmwareIdentity::from_entities(IFeature0003FirmwareInfo& info, int& preferredEntity, bool cached,
                                            bool& done) {
    done = false;
    int count = 0;
    int unitId = 0;
    if (!info.GetEntityCount(&count, &unitId, nullptr, nullptr, nullptr, nullptr, nullptr, cached)) {
        done = true;
        return {};
    }
    std::vector<int> order;
    if (preferredEntity >= 0 && preferredEntity < count) order.push_back(preferredEntity);
    for (int entity = 0; entity < count; ++entity) {
        if (entity != preferredEntity) order.push_back(entity);
    }
    for (const int entity : order) {
        int type = 0;
        int rdnf = 0;
        std::string prefix, version, build;
        if (!info.GetFwInfo(entity, &type, &prefix, &version, &build, &rdnf, nullptr, cached)) continue;
        if ((rdnf & 1) == 0) continue;
        preferredEntity = entity;
        done = true;
        return std::to_string(type) + prefix + version + build + hex(static_cast<unsigned>(unitId));
    }
    return {};
}

std::string FirmwareIdentity::read(IFeature0003FirmwareInfo& info, int featureVersion, int& preferredEntity,
                                   bool cached) {
    if (featureVersion != 0) {
        bool done = false;
        std::string identity = from_entities(info, preferredEntity, cached, done);
        if (done) return identity;
    }
    int type = 0;
    std::string prefix, version, build;
    if (!info.GetFwInfo(0, &type, &prefix, &version, &build, nullptr, nullptr, cached)) return {};
    return std::to_string(type) + prefix + version + build;
}

}  // namespace devio
