/*
 * Builds the firmware identity string from feature 0x0003. For a nonzero feature version, read
 * walks the entities, preferred first. The first entity with bit 0 of rdnf set gives type, prefix,
 * version and build text plus the unit id in hex, and becomes the preferred entity. When none
 * qualifies, entity 0's text from the walk is used, or a direct read of entity 0 without the unit
 * id.
 */
#include "devio/protocol/FirmwareIdentity.h"

#include <utility>
#include <vector>

#include "devio/features/IFeature0003FirmwareInfo.h"

namespace devio {

// Uppercase, no leading zeros; the do-while gives "0" for 0, and 0x1A2B gives "1A2B".
std::string FirmwareIdentity::hex(unsigned value) {
    constexpr const char* digits = "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 0x0F]);
        value >>= 4;
    } while (value != 0);
    return text;
}

FirmwareIdentity::Walk FirmwareIdentity::from_entities(IFeature0003FirmwareInfo& info, int& preferredEntity,
                                                       bool cached) {
    Walk walk;
    int count = 0;
    int unitId = 0;
    // A failed count ends the read with an empty identity and no fallback.
    if (!info.GetEntityCount(&count, &unitId, nullptr, nullptr, nullptr, nullptr, nullptr, cached)) {
        walk.done = true;
        return walk;
    }
    std::vector<int> order;
    // With count 3 and preferred 2 the order is 2, 0, 1. An out-of-range preferred entity yields
    // 0, 1, 2.
    if (preferredEntity >= 0 && preferredEntity < count) order.push_back(preferredEntity);
    for (int entity = 0; entity < count; ++entity) {
        if (entity != preferredEntity) order.push_back(entity);
    }
    for (const int entity : order) {
        int type = 0;
        int rdnf = 0;
        std::string prefix, version, build;
        // A failed entity is skipped; the walk goes on with the next.
        if (!info.GetFwInfo(entity, &type, &prefix, &version, &build, &rdnf, nullptr, cached)) continue;
        const std::string text = std::to_string(type) + prefix + version + build;
        if (entity == 0) walk.entityZero = text;
        // Entity 0's text is kept above even when it does not qualify here.
        if ((rdnf & 1) == 0) continue;
        preferredEntity = entity;
        walk.done = true;
        // For example, type 1, prefix "P", version "02", build "0010" and unit id 42 give
        // "1P0200102A".
        walk.identity = text + hex(static_cast<unsigned>(unitId));
        return walk;
    }
    return walk;
}

std::string FirmwareIdentity::read(IFeature0003FirmwareInfo& info, int featureVersion, int& preferredEntity,
                                   bool cached) {
    std::optional<std::string> entityZero;
    if (featureVersion != 0) {
        Walk walk = from_entities(info, preferredEntity, cached);
        if (walk.done) return walk.identity;
        entityZero = std::move(walk.entityZero);
    }
    // Reuses entity 0's answer from the walk instead of asking for it again.
    if (entityZero) return *entityZero;
    int type = 0;
    std::string prefix, version, build;
    // Reached for version 0, or when the walk could not read entity 0; this identity has no unit
    // id.
    if (!info.GetFwInfo(0, &type, &prefix, &version, &build, nullptr, nullptr, cached)) return {};
    return std::to_string(type) + prefix + version + build;
}

}  // namespace devio
