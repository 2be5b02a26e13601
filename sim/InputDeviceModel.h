#pragma once
// Base of the simulated keyboard and wheel mouse: a Tavro 2.0 device with
// firmware information (0x0003), name and type (0x0005) and the
// configuration cookie (0x0020). Once a program has read its device type,
// the device plays its scripted input (key presses, wheel turns, ...), so
// a program that subscribed to the events before asking sees all of it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/Scenario.h"
#include "sim/Tavro20Model.h"

namespace sim {

struct InputDeviceProfile {
    std::uint16_t productId = 0;
    std::string name;
    std::uint8_t deviceType = 0;
    bool pointerNode = false;
    std::vector<FeatureEntry> features;  // after root
};

class InputDeviceModel : public Tavro20Model {
public:
    DeviceIdentity identity() const override;
    std::vector<SimInterface> interfaces() const override;

    // The wireless status (0x1D4B) notification [reconnect, configNeeded,
    // powerSwitch] at device index 0xFF; empty without that feature.
    std::vector<std::uint8_t> wirelessStatus(bool reconnect, bool configNeeded, bool powerSwitch) const;

    static constexpr std::uint16_t kBcdVersion = 0x0105;
    static constexpr std::uint16_t kBcdBuild = 0x0012;

protected:
    InputDeviceModel(InputDeviceProfile profile, const std::shared_ptr<const Scenario>& scenario);

    // A request to one of the subclass's own features.
    virtual void handleInput(std::uint16_t number, const std::vector<std::uint8_t>& request,
                             DeviceActions& actions) = 0;
    // The notifications played once, after the first device type request.
    virtual void script(DeviceActions& actions) = 0;
    // A notification from one of the device's features (nothing when the table lacks it).
    void notify(DeviceActions& actions, std::uint16_t feature, std::uint8_t function,
                const std::vector<std::uint8_t>& params) const;

private:
    void handleFeature(std::uint16_t number, const std::vector<std::uint8_t>& request,
                       DeviceActions& actions) final;
    void firmwareInfo(const std::vector<std::uint8_t>& request, DeviceActions& actions) const;
    void nameAndType(const std::vector<std::uint8_t>& request, DeviceActions& actions);
    void configChange(const std::vector<std::uint8_t>& request, DeviceActions& actions);

    const InputDeviceProfile profile_;
    std::uint16_t cookie_ = 0;
    bool scriptPlayed_ = false;
};

}  // namespace sim
