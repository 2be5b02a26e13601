#pragma once
// Base of the simulated Tavro 2.0 devices: frame checks, the feature table,
// the root (0x0000) and feature set (0x0001) features, and error replies.
// Subclasses answer their own features.

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/DeviceModel.h"

namespace sim {

struct FeatureEntry {
    std::uint16_t number = 0;
    std::uint8_t flags = 0;
    std::uint8_t version = 0;
};

class Tavro20Model : public IDeviceModel {
public:
    void onOutputReport(const std::vector<std::uint8_t>& report, DeviceActions& actions) final;

    static constexpr std::uint8_t kProtocolNumber = 4;
    static constexpr std::uint8_t kTargetSoftware = 0;

protected:
    // features: the table from index 1 on (the root is index 0); entries
    // listed in missing are left out, later ones move up.
    Tavro20Model(std::vector<FeatureEntry> features, const std::vector<std::uint16_t>& missing,
                 std::optional<std::uint16_t> errorFeature, std::uint8_t errorCode);

    // A request to a feature of the table other than root and feature set.
    virtual void handleFeature(std::uint16_t number, const std::vector<std::uint8_t>& request,
                               DeviceActions& actions) = 0;

    std::optional<std::uint8_t> indexOf(std::uint16_t number) const;
    static std::uint8_t param(const std::vector<std::uint8_t>& request, std::size_t k);
    static std::uint16_t param16(const std::vector<std::uint8_t>& request, std::size_t k);

private:
    void handleRoot(const std::vector<std::uint8_t>& request, DeviceActions& actions) const;
    void handleFeatureSet(const std::vector<std::uint8_t>& request, DeviceActions& actions) const;

    std::vector<FeatureEntry> table_;
    std::optional<std::uint16_t> errorFeature_;
    std::uint8_t errorCode_;
};

}  // namespace sim
