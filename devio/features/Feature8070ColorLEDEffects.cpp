/*
 * Implements the colour LED effects feature. At construction, enumerate reads the zone count, each
 * zone's info record and each effect's info record into tables guarded by tables_lock_. It also
 * asks the root feature for this feature's version. Later callers read those tables through
 * GetEnumeratedZones and GetEnumeratedEffects without new requests. The other functions send one
 * request each, through plain or sendFeatureCommand. Device notifications are forwarded to Report
 * subscribers as sync reports.
 */
#include "devio/features/Feature8070ColorLEDEffects.h"

#include <chrono>

#include "devio/base/ThreadError.h"
#include "devio/features/IFeature0000Root.h"
#include "devio/log/xLog.h"
#include "devio/protocol/FeatureRegistration.h"

namespace devio {

namespace {

constexpr const char* kTag = "Feature8070ColorLEDEffects";
// Zone info: byte 0 zone, bytes 1..2 location, byte 3 number of effects.
constexpr std::size_t kZoneEffectCount = 3;
// A non-volatile config reply must hold five bytes, because the three values are taken from bytes
// 2 to 4.
constexpr std::size_t kNvConfigLength = 5;

}  // namespace

DEVIO_REGISTER_FEATURE(Feature8070ColorLEDEffects, 8070);

Feature8070ColorLEDEffects::Feature8070ColorLEDEffects(Byte index, std::weak_ptr<IDevice> device)
    : Feature(IFeature8070ColorLEDEffects::kFeatureId, index, std::move(device)) {
    // Enumeration runs inside the constructor, so creating the object sends requests to the
    // device. A failed enumeration leaves the tables empty instead of failing construction.
    enumerate();
}

void Feature8070ColorLEDEffects::enumerate() {
    const auto start = std::chrono::steady_clock::now();
    Table zones;
    std::vector<Table> effects;
    // The tables are replaced only when the whole read succeeds. A failure partway keeps the
    // earlier (initially empty) tables, never a partial set.
    if (readZonesAndEffects(zones, effects)) {
        std::lock_guard<std::mutex> guard(tables_lock_);
        zones_ = std::move(zones);
        effects_ = std::move(effects);
    }
    // The version lookup runs even when enumeration failed. It needs the device still alive and a
    // root feature; otherwise reported_version_ stays 0.
    if (std::shared_ptr<IDevice> dev = device()) {
        if (auto root = std::dynamic_pointer_cast<IFeature0000Root>(dev->feature_by_id(IFeature0000Root::kFeatureId))) {
            int version = 0;
            // Only the version output is wanted, and passing true lets the root answer from its
            // cache.
            if (root->GetFeature(IFeature8070ColorLEDEffects::kFeatureId, nullptr, nullptr, nullptr, nullptr,
                                 &version, true)) {
                reported_version_.store(version);
            }
        }
    }
    // The elapsed time covers both the zone/effect reads and the version lookup.
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    xLogPrint(kTag, 3, "devio::Feature8070ColorLEDEffects::Feature8070ColorLEDEffects",
              "Feature8070ColorLEDEffects, enumerated all zones/effects in %0.2fms\n", took.count());
}

// Fills the caller's tables in zone order. For each zone 0..count-1 it reads the zone info, then
// effect info 0..n-1, where n is byte 3 of that zone info. Any failed request returns false with
// the outputs partly filled, which is why enumerate passes locals and moves them in only on
// success.
bool Feature8070ColorLEDEffects::readZonesAndEffects(Table& zones, std::vector<Table>& effects) {
    int count = 0;
    if (!GetZoneCount(&count, nullptr, nullptr)) return false;
    for (int zone = 0; zone < count; ++zone) {
        std::vector<Byte> info;
        if (!GetZoneInfo(zone, &info)) return false;
        // Byte 3 must exist: a 3-byte zone info fails with CommandResponseTooShort, while a 4-byte
        // one yields its effect count.
        if (info.size() <= kZoneEffectCount) {
            set_thread_error(CommandResponseTooShort);
            return false;
        }
        Table zoneEffects;
        // For example, zone info {0, x, y, 2} leads to requests for effects 0 and 1 of that zone.
        for (int effect = 0; effect < info[kZoneEffectCount]; ++effect) {
            std::vector<Byte> effectInfo;
            if (!GetZoneEffectInfo(zone, effect, &effectInfo)) return false;
            zoneEffects.push_back(std::move(effectInfo));
        }
        // Zones and effect lists are pushed together, so effects[i] always belongs to zones[i].
        zones.push_back(std::move(info));
        effects.push_back(std::move(zoneEffects));
    }
    return true;
}

// The reply is zone count in byte 0, then two capability words in bytes 1..4. Any output pointer
// may be null, and a reply under 5 bytes fails before any output is written.
bool Feature8070ColorLEDEffects::GetZoneCount(int* zoneCount, std::uint16_t* capabilities0,
                                              std::uint16_t* capabilities1) {
    std::vector<Byte> r;
    if (!sendFeatureCommand(0, {}, r, false)) return false;
    if (r.size() < 5) {
        set_thread_error(CommandResponseTooShort);
        return false;
    }
    // Capability words are big-endian: reply bytes 0x12, 0x34 give 0x1234.
    const auto caps0 = static_cast<std::uint16_t>(r[1] << 8 | r[2]);
    const auto caps1 = static_cast<std::uint16_t>(r[3] << 8 | r[4]);
    if (zoneCount != nullptr) *zoneCount = r[0];
    if (capabilities0 != nullptr) *capabilities0 = caps0;
    if (capabilities1 != nullptr) *capabilities1 = caps1;
    xLogPrint(kTag, 3, "devio::Feature8070ColorLEDEffects::GetZoneCount",
              "Feature8070ColorLEDEffects::GetZoneCount(*zoneCount = %d, *capabilities0 = 0x%04x, "
              "*capabilities1 = 0x%04x)",
              r[0], caps0, caps1);
    return true;
}

bool Feature8070ColorLEDEffects::GetZoneInfo(int zone, std::vector<Byte>* reply) {
    // The zone index is narrowed to one byte, so only 0..255 reach the device unchanged.
    return plain(1, {static_cast<Byte>(zone)}, reply);
}

bool Feature8070ColorLEDEffects::GetZoneEffectInfo(int zone, int effect, std::vector<Byte>* reply) {
    return plain(2, {static_cast<Byte>(zone), static_cast<Byte>(effect)}, reply);
}

// Returns a copy of the enumerated zones under the lock. This succeeds even when enumeration
// failed, giving an empty table.
bool Feature8070ColorLEDEffects::GetEnumeratedZones(std::vector<std::vector<Byte>>* zones) {
    std::lock_guard<std::mutex> guard(tables_lock_);
    if (zones != nullptr) *zones = zones_;
    return true;
}

bool Feature8070ColorLEDEffects::GetEnumeratedEffects(int zone, std::vector<std::vector<Byte>>* effects) {
    std::lock_guard<std::mutex> guard(tables_lock_);
    // Bounds are checked against the enumerated tables, not the device. After a failed enumeration
    // every zone is out of range.
    if (zone < 0 || static_cast<std::size_t>(zone) >= effects_.size()) {
        set_thread_error(IndexOutOfRange);
        return false;
    }
    if (effects != nullptr) *effects = effects_[static_cast<std::size_t>(zone)];
    return true;
}

// Succeeds while device() still yields a device. Otherwise it logs under the caller's name and
// sets DeviceRemoved.
bool Feature8070ColorLEDEffects::reachable(const char* function) {
    if (device()) return true;
    xLogPrint(kTag, 3, function, "Feature8070ColorLEDEffects: device gone");
    set_thread_error(DeviceRemoved);
    return false;
}

// Sends the 16-bit id as two big-endian bytes. It returns reply bytes 2..4 through any non-null
// pointers; bytes 0 and 1 are not returned.
bool Feature8070ColorLEDEffects::GetNvConfig(std::uint16_t id, std::uint8_t* a, std::uint8_t* b, std::uint8_t* c) {
    constexpr const char* fn = "devio::Feature8070ColorLEDEffects::GetNvConfig";
    if (!reachable(fn)) return false;
    std::vector<Byte> r;
    // For example, id 0x0102 goes out as parameters 0x01, 0x02.
    if (!sendFeatureCommand(4, {static_cast<Byte>(id >> 8), static_cast<Byte>(id)}, r, false)) {
        xLogPrint(kTag, 3, fn, "Feature8070ColorLEDEffects::GetNvConfig failed");
        return false;
    }
    if (r.size() < kNvConfigLength) {
        xLogPrint(kTag, 3, fn, "Feature8070ColorLEDEffects::GetNvConfig response too short (%d)",
                  static_cast<int>(r.size()));
        set_thread_error(CommandResponseTooShort);
        return false;
    }
    if (a != nullptr) *a = r[2];
    if (b != nullptr) *b = r[3];
    if (c != nullptr) *c = r[4];
    xLogPrint(kTag, 3, fn, "Feature8070ColorLEDEffects::GetNvConfig(id = %d, *a = %d, *b = %d, *c = %d)", id, r[2],
              r[3], r[4]);
    return true;
}

// Sends id (big-endian) followed by a, b and c as five parameter bytes. The reply content is
// ignored.
bool Feature8070ColorLEDEffects::SetNvConfig(std::uint16_t id, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    constexpr const char* fn = "devio::Feature8070ColorLEDEffects::SetNvConfig";
    if (!reachable(fn)) return false;
    std::vector<Byte> r;
    if (!sendFeatureCommand(5, {static_cast<Byte>(id >> 8), static_cast<Byte>(id), a, b, c}, r, false)) {
        xLogPrint(kTag, 3, fn, "Feature8070ColorLEDEffects::SetNvConfig failed");
        return false;
    }
    xLogPrint(kTag, 3, fn, "Feature8070ColorLEDEffects::SetNvConfig(id = %d, a = %d, b = %d, c = %d)", id, a, b, c);
    return true;
}

// Shared by the pass-through functions. The reply is moved out only on success, so *reply keeps
// its earlier contents when the request fails.
bool Feature8070ColorLEDEffects::plain(int function, const std::vector<Byte>& params, std::vector<Byte>* reply) {
    std::vector<Byte> r;
    if (!sendFeatureCommand(function, params, r, false)) return false;
    if (reply != nullptr) *reply = std::move(r);
    return true;
}

// Functions 3 and 6..14 pass the caller's parameters to the device function of the same number and
// return the raw reply, with no length check.
bool Feature8070ColorLEDEffects::Function3(const std::vector<Byte>& p, std::vector<Byte>* r) { return plain(3, p, r); }
bool Feature8070ColorLEDEffects::Function6(const std::vector<Byte>& p, std::vector<Byte>* r) { return plain(6, p, r); }
bool Feature8070ColorLEDEffects::Function7(const std::vector<Byte>& p, std::vector<Byte>* r) { return plain(7, p, r); }
bool Feature8070ColorLEDEffects::Function8(const std::vector<Byte>& p, std::vector<Byte>* r) { return plain(8, p, r); }
bool Feature8070ColorLEDEffects::Function9(const std::vector<Byte>& p, std::vector<Byte>* r) { return plain(9, p, r); }
bool Feature8070ColorLEDEffects::Function10(const std::vector<Byte>& p, std::vector<Byte>* r) { return plain(10, p, r); }
bool Feature8070ColorLEDEffects::Function11(const std::vector<Byte>& p, std::vector<Byte>* r) { return plain(11, p, r); }
bool Feature8070ColorLEDEffects::Function12(const std::vector<Byte>& p, std::vector<Byte>* r) { return plain(12, p, r); }
bool Feature8070ColorLEDEffects::Function13(const std::vector<Byte>& p, std::vector<Byte>* r) { return plain(13, p, r); }
bool Feature8070ColorLEDEffects::Function14(const std::vector<Byte>& p, std::vector<Byte>* r) { return plain(14, p, r); }

// The notification's function number is ignored. An empty notification is dropped with
// CommandResponseTooShort. Otherwise the bytes are captured by value, so every subscriber receives
// the same copy.
void Feature8070ColorLEDEffects::handleFeatureReport(int /*function*/, const std::vector<Byte>& params) {
    if (params.empty()) {
        set_thread_error(CommandResponseTooShort);
        return;
    }
    Producer<IFeature8070ColorLEDEffects::Report>::produce(
        [params](IFeature8070ColorLEDEffects::Report* s) { s->onSyncReport(params); },
        "Feature8070ColorLEDEffects::Report::onSyncReport");
}

}  // namespace devio
