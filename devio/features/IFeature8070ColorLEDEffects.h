#pragma once
/// \file
/// Colour LED effects (0x8070): zones, effects and the non-volatile LED
/// configuration. Operations known only by their function number are plain
/// request/reply wrappers: params are sent as given, reply receives the
/// reply's parameter bytes.

#include <cstdint>
#include <vector>

#include "devio/Export.h"
#include "devio/base/Byte.h"

namespace devio {

class DEVIO_API IFeature8070ColorLEDEffects {
public:
    static constexpr int kFeatureId = 0x8070;

    class Report {
    public:
        virtual void onSyncReport(const std::vector<Byte>& /*params*/) {}
        virtual ~Report() = default;
    };

    virtual ~IFeature8070ColorLEDEffects() = default;

    // fn 0: zone count and two capability words (big-endian).
    virtual bool GetZoneCount(int* zoneCount, std::uint16_t* capabilities0,
                              std::uint16_t* capabilities1) = 0;
    // fn 1, for one zone.
    virtual bool GetZoneInfo(int zone, std::vector<Byte>* reply) = 0;
    // fn 14.
    virtual bool Function14(const std::vector<Byte>& params, std::vector<Byte>* reply) = 0;
    // fn 2, for one effect of one zone.
    virtual bool GetZoneEffectInfo(int zone, int effect, std::vector<Byte>* reply) = 0;
    // fn 3.
    virtual bool Function3(const std::vector<Byte>& params, std::vector<Byte>* reply) = 0;
    // No request: the zone and effect replies read when the feature was created.
    virtual bool GetEnumeratedZones(std::vector<std::vector<Byte>>* zones) = 0;
    virtual bool GetEnumeratedEffects(int zone, std::vector<std::vector<Byte>>* effects) = 0;
    // fn 4: a, b, c receive reply bytes 2..4 (at least five bytes needed).
    virtual bool GetNvConfig(std::uint16_t id, std::uint8_t* a, std::uint8_t* b,
                             std::uint8_t* c) = 0;
    // fn 5; the reply is not read.
    virtual bool SetNvConfig(std::uint16_t id, std::uint8_t a, std::uint8_t b,
                             std::uint8_t c) = 0;
    // fn 6 to fn 13.
    virtual bool Function6(const std::vector<Byte>& params, std::vector<Byte>* reply) = 0;
    virtual bool Function7(const std::vector<Byte>& params, std::vector<Byte>* reply) = 0;
    virtual bool Function8(const std::vector<Byte>& params, std::vector<Byte>* reply) = 0;
    virtual bool Function9(const std::vector<Byte>& params, std::vector<Byte>* reply) = 0;
    virtual bool Function10(const std::vector<Byte>& params, std::vector<Byte>* reply) = 0;
    virtual bool Function11(const std::vector<Byte>& params, std::vector<Byte>* reply) = 0;
    virtual bool Function12(const std::vector<Byte>& params, std::vector<Byte>* reply) = 0;
    virtual bool Function13(const std::vector<Byte>& params, std::vector<Byte>* reply) = 0;
};

}  // namespace devio
