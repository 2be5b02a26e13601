/*
 * Reads firmware information from the device: function 0 gives the entity count with unit,
 * transport and product ids, and function 1 gives one entity's type, prefix, version, build and
 * extra bytes. readEntity decodes one entity, and the two GetFwInfo overloads return it as hex
 * text or as raw values. findEntity walks entities from 0 against a cached count to serve the
 * lookups by kind, by type and for type 0. GetModelId joins transport and the first product id,
 * falling back to the device's own pid when transport is zero.
 */
#include "devio/features/Feature0003FirmwareInfo.h"

#include <algorithm>

#include "devio/base/ThreadError.h"
#include "devio/features/FirmwareVersionFormat.h"
#include "devio/log/xLog.h"
#include "devio/protocol/FeatureRegistration.h"

namespace devio {

namespace {

constexpr const char* kTag = "Feature0003FirmwareInfo";
// GetEntityCount reads parameter bytes 0..13; GetFwInfo needs all 16.
constexpr std::size_t kEntityCountLength = 14;
constexpr std::size_t kFwInfoLength = 16;

template <class T>
void put(T* out, T value) {
    if (out != nullptr) *out = value;
}

// Big-endian 16-bit value from bytes k and k+1, e.g. 0x12 0x34 gives 0x1234; the caller must keep
// k+1 inside r.
int be16(const std::vector<Byte>& r, std::size_t k) { return r[k] << 8 | r[k + 1]; }

// Prefix characters that are not printable read as spaces.
char printable(Byte b) { return b >= 0x20 && b <= 0x7E ? static_cast<char>(b) : ' '; }

}  // namespace

DEVIO_REGISTER_FEATURE(Feature0003FirmwareInfo, 0003);

Feature0003FirmwareInfo::Feature0003FirmwareInfo(Byte index, std::weak_ptr<IDevice> device)
    : Feature(IFeature0003FirmwareInfo::kFeatureId, index, std::move(device)) {}

bool Feature0003FirmwareInfo::GetEntityCount(int* count, int* unitId, int* transport, int* pid1, int* pid2,
                                             int* pid3, int* extendedModelId, bool useCache) {
    std::vector<Byte> r;
    if (!sendFeatureCommand(0, {}, r, useCache)) return false;
    if (r.empty()) {
        set_thread_error(CommandResponseTooShort);
        return false;
    }
    // A short reply carries only the count: the bytes it lacks read as zero.
    r.resize(std::max(r.size(), kEntityCountLength), 0);
    const int n = r[0];
    // Bytes 1..4 form the unit id, most significant first; widening r[1] to 32-bit unsigned keeps
    // a first byte above 0x7F out of a signed shift, and the cast back to int makes e.g. 0x80 0x00
    // 0x00 0x01 a negative int.
    const int unit = static_cast<int>(static_cast<std::uint32_t>(r[1]) << 24 | r[2] << 16 | r[3] << 8 | r[4]);
    // Bytes 5..12 hold the transport and three product ids, each big-endian, and byte 13 is the
    // extended model id.
    const int trans = be16(r, 5);
    const int p1 = be16(r, 7);
    const int p2 = be16(r, 9);
    const int p3 = be16(r, 11);
    const int extended = r[13];
    put(count, n);
    put(unitId, unit);
    put(transport, trans);
    put(pid1, p1);
    put(pid2, p2);
    put(pid3, p3);
    put(extendedModelId, extended);
    xLogPrint(kTag, 2, "devio::Feature0003FirmwareInfo::GetEntityCount",
              "Feature0003FirmwareInfo::GetEntityCount(*count = %d, *unitId = 0x%08x, *transport = 0x%04x, "
              "pid1 = 0x%04x, pid2 = 0x%04x, pid3 = 0x%04x, extendedModelId = %d)",
              n, static_cast<unsigned>(unit), trans, p1, p2, p3, extended);
    return true;
}

bool Feature0003FirmwareInfo::readEntity(int entity, Entity& out, bool useCache) {
    std::vector<Byte> r;
    if (!sendFeatureCommand(1, {static_cast<Byte>(entity)}, r, useCache)) return false;
    // Entity replies are not padded as function 0 replies are, because bytes 9..15 are copied out
    // whole as extra data.
    if (r.size() < kFwInfoLength) {
        set_thread_error(CommandResponseTooShort);
        return false;
    }
    // Only the low nibble of byte 0 is the type, e.g. 0x21 gives type 1.
    out.type = r[0] & 0x0F;
    out.prefix = {printable(r[1]), printable(r[2]), printable(r[3])};
    // Version (bytes 4..5) and build (bytes 6..7) stay raw 16-bit values; byte 8 is rdnf and the
    // seven bytes 9..15 become extra.
    out.version = static_cast<unsigned short>(be16(r, 4));
    out.build = static_cast<unsigned short>(be16(r, 6));
    out.rdnf = r[8];
    out.extra.assign(r.begin() + 9, r.begin() + 16);
    return true;
}

bool Feature0003FirmwareInfo::GetFwInfo(int entity, int* fwType, std::string* prefix, std::string* version,
                                        std::string* build, int* rdnf, std::vector<Byte>* extra, bool useCache) {
    Entity e;
    if (!readEntity(entity, e, useCache)) return false;
    // Text forms come from FirmwareVersionFormat::hexText, while the other overload hands back the
    // same values raw.
    const std::string versionText = FirmwareVersionFormat::hexText(e.version);
    const std::string buildText = FirmwareVersionFormat::hexText(e.build);
    put(fwType, e.type);
    put(prefix, e.prefix);
    put(version, versionText);
    put(build, buildText);
    put(rdnf, e.rdnf);
    put(extra, e.extra);
    xLogPrint(kTag, 2, "devio::Feature0003FirmwareInfo::GetFwInfo",
              "Feature0003FirmwareInfo::GetFwInfo(entity = %d, *fwType = %d, *prefix = %s, *version = %s, "
              "*build = %s, *rdnf = %d, *extra_data)",
              entity, e.type, e.prefix.c_str(), versionText.c_str(), buildText.c_str(), e.rdnf);
    return true;
}

// Same request as the text overload, but version and build go out as the raw 16-bit values.
bool Feature0003FirmwareInfo::GetFwInfo(int entity, int* fwType, std::string* prefix, unsigned short* bcdVersion,
                                        unsigned short* bcdBuild, int* rdnf, std::vector<Byte>* extra,
                                        bool useCache) {
    Entity e;
    if (!readEntity(entity, e, useCache)) return false;
    put(fwType, e.type);
    put(prefix, e.prefix);
    put(bcdVersion, e.version);
    put(bcdBuild, e.build);
    put(rdnf, e.rdnf);
    put(extra, e.extra);
    xLogPrint(kTag, 2, "devio::Feature0003FirmwareInfo::GetFwInfo",
              "Feature0003FirmwareInfo::GetFwInfo(entity = %d, *fwType = %d, *prefix = %s, *bcdVersion = 0x%04x, "
              "*bcdBuild = 0x%04x, *rdnf = %d, *extra_data)",
              entity, e.type, e.prefix.c_str(), e.version, e.build, e.rdnf);
    return true;
}

template <class Accept>
bool Feature0003FirmwareInfo::findEntity(Entity& found, Accept accept) {
    int count = 0;
    // The count may come from the cache, and a count of zero returns false without reading any
    // entity.
    if (!GetEntityCount(&count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, true)) return false;
    for (int entity = 0; entity < count; ++entity) {
        // The unsigned short pointers pick the raw overload, and each entity is read straight into
        // found, so after a miss found holds the last entity read rather than an accepted one.
        if (!GetFwInfo(entity, &found.type, &found.prefix, &found.version, &found.build, &found.rdnf, &found.extra,
                       true)) {
            return false;
        }
        if (accept(found)) return true;
    }
    return false;
}

// Prefixes are compared as the three decoded characters, so one with a non-printable byte, read as
// a space, matches no kind.
bool Feature0003FirmwareInfo::acceptedForKind(int kind, const std::string& prefix) {
    switch (kind) {
    case 0: return prefix == "MPO" || prefix == "MPK" || prefix == "MPM";
    case 1: return prefix == "BOT";
    default: return false;
    }
}

bool Feature0003FirmwareInfo::GetFwVersionByKind(int kind, std::string* formatted, unsigned short* build,
                                                 unsigned short* version, int* rdnf) {
    // A kind other than 0 or 1 fails before any request is sent and sets no thread error.
    if (kind != 0 && kind != 1) return false;
    Entity e;
    if (!findEntity(e, [kind](const Entity& x) { return acceptedForKind(kind, x.prefix); })) return false;
    // The build and version outputs pass through FirmwareVersionFormat::bcdCorrected, unlike the
    // raw values GetFwInfo returns.
    put(formatted, FirmwareVersionFormat::formatted(e.prefix, e.version, e.build));
    put(build, FirmwareVersionFormat::bcdCorrected(e.build));
    put(version, FirmwareVersionFormat::bcdCorrected(e.version));
    put(rdnf, e.rdnf);
    return true;
}

bool Feature0003FirmwareInfo::GetFwFormattedVersion(std::string* formatted) {
    Entity e;
    if (!findEntity(e, [](const Entity& x) { return x.type == 0; })) return false;
    put(formatted, FirmwareVersionFormat::formatted(e.prefix, e.version, e.build));
    return true;
}

bool Feature0003FirmwareInfo::GetFwInfoByType(int fwType, std::string* prefix, unsigned short* bcdVersion,
                                              unsigned short* bcdBuild, int* rdnf, std::vector<Byte>* extra) {
    Entity e;
    // The caller's outputs follow every entity read, as the walk goes.
    const bool found = findEntity(e, [&](const Entity& x) {
        put(prefix, x.prefix);
        put(bcdVersion, x.version);
        put(bcdBuild, x.build);
        put(rdnf, x.rdnf);
        put(extra, x.extra);
        // The type test comes after the writes, so on success the outputs describe the accepted
        // entity.
        return x.type == fwType;
    });
    return found;
}

bool Feature0003FirmwareInfo::GetModelId(int* model) {
    int transport = 0;
    int pid1 = 0;
    if (!GetEntityCount(nullptr, nullptr, &transport, &pid1, nullptr, nullptr, nullptr, true)) return false;
    int id = 0;
    // A nonzero transport puts it in the high 16 bits and pid1 in the low, e.g. transport 0x0002
    // with pid1 0x1234 gives 0x21234.
    if (transport != 0) {
        id = transport << 16 | pid1;
    } else {
        // The device is held weakly and may already be gone, which is reported as DeviceRemoved.
        std::shared_ptr<IDevice> dev = device();
        if (!dev) {
            set_thread_error(DeviceRemoved);
            return false;
        }
        id = dev->pid();
    }
    put(model, id);
    xLogPrint(kTag, 2, "devio::Feature0003FirmwareInfo::GetModelId", "Feature0003FirmwareInfo::GetModelId(*model = %x)",
              static_cast<unsigned>(id));
    return true;
}

bool Feature0003FirmwareInfo::GetExtendedModelId(int* extendedModelId, bool useCache) {
    int extended = 0;
    // Only byte 13 of the function 0 reply is used, and a reply carrying just the count pads it to
    // 0.
    if (!GetEntityCount(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &extended, useCache)) return false;
    put(extendedModelId, extended);
    xLogPrint(kTag, 2, "devio::Feature0003FirmwareInfo::GetExtendedModelId",
              "Feature0003FirmwareInfo::GetExtendedModelId(*extendedModelId = %x)", static_cast<unsigned>(extended));
    return true;
}

}  // namespace devio
