/*
 * Declares the colour LED effects feature, which is both a Feature bound to a device index and a
 * Producer of its Report notifications. The zone and effect tables filled at construction are read
 * later from other calls, so they sit behind tables_lock_. The root-reported version is an atomic,
 * read without that lock.
 */
#pragma once
// The colour LED effects feature. It reads the device's zones and effects
// once, when it is created.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "devio/base/Producer.h"
#include "devio/features/IFeature8070ColorLEDEffects.h"
#include "devio/protocol/Feature.h"

namespace devio {

class Feature8070ColorLEDEffects : public Feature,
                                   public IFeature8070ColorLEDEffects,
                                   public Producer<IFeature8070ColorLEDEffects::Report> {
public:
    // Enumerates zones and effects, and looks up the reported version, before returning.
    Feature8070ColorLEDEffects(Byte index, std::weak_ptr<IDevice> device);

    // Returns the zone count and two big-endian capability words; any pointer may be null.
    bool GetZoneCount(int* zoneCount, std::uint16_t* capabilities0, std::uint16_t* capabilities1) override;
    bool GetZoneInfo(int zone, std::vector<Byte>* reply) override;
    bool Function14(const std::vector<Byte>& params, std::vector<Byte>* reply) override;
    bool GetZoneEffectInfo(int zone, int effect, std::vector<Byte>* reply) override;
    bool Function3(const std::vector<Byte>& params, std::vector<Byte>* reply) override;
    bool GetEnumeratedZones(std::vector<std::vector<Byte>>* zones) override;
    bool GetEnumeratedEffects(int zone, std::vector<std::vector<Byte>>* effects) override;
    bool GetNvConfig(std::uint16_t id, std::uint8_t* a, std::uint8_t* b, std::uint8_t* c) override;
    bool SetNvConfig(std::uint16_t id, std::uint8_t a, std::uint8_t b, std::uint8_t c) override;
    bool Function6(const std::vector<Byte>& params, std::vector<Byte>* reply) override;
    bool Function7(const std::vector<Byte>& params, std::vector<Byte>* reply) override;
    bool Function8(const std::vector<Byte>& params, std::vector<Byte>* reply) override;
    bool Function9(const std::vector<Byte>& params, std::vector<Byte>* reply) override;
    bool Function10(const std::vector<Byte>& params, std::vector<Byte>* reply) override;
    bool Function11(const std::vector<Byte>& params, std::vector<Byte>* reply) override;
    bool Function12(const std::vector<Byte>& params, std::vector<Byte>* reply) override;
    bool Function13(const std::vector<Byte>& params, std::vector<Byte>* reply) override;

    // The feature version the root reported for 0x8070 while enumerating (0 when unknown).
    int reportedVersion() const { return reported_version_.load(); }

    // Any notification is passed on as a sync report.
    void handleFeatureReport(int function, const std::vector<Byte>& params) override;

private:
    using Table = std::vector<std::vector<Byte>>;

    // Reads the tables and the version once; called only from the constructor.
    void enumerate();
    bool readZonesAndEffects(Table& zones, std::vector<Table>& effects);
    // Sends one request with the given function number and hands back the raw reply.
    bool plain(int function, const std::vector<Byte>& params, std::vector<Byte>* reply);
    // The device still exists: a request can be sent.
    bool reachable(const char* function);

    // Guards zones_ and effects_. It is held only while moving or copying the tables, never across
    // a device request.
    std::mutex tables_lock_;
    // One zone info record per zone, in zone index order; empty if enumeration failed.
    Table zones_;
    // effects_[i] holds effect info records 0..n-1 for zone i and always has as many entries as
    // zones_.
    std::vector<Table> effects_;  // per zone
    // Atomic so that reportedVersion can read it without tables_lock_.
    std::atomic<int> reported_version_{0};
};

}  // namespace devio
