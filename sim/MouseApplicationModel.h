/*
 * Declares the simulated mouse in application mode, a Tavro20Model whose handleFeature passes each
 * feature request to one private handler per feature. It shares a MouseState with
 * MouseBootloaderModel, so its settings, profile sectors and firmware version carry over when the
 * device switches between the two models. It reads injected behaviour from a read-only Scenario.
 */
#pragma once
// The R88 mouse running its application firmware: root, feature set, 0x0003,
// 0x0005, 0x0020, 0x00C2, 0x8070, 0x8100. EnterDFU makes it leave and come
// back as its bootloader.

#include <memory>

#include "sim/MouseState.h"
#include "sim/Scenario.h"
#include "sim/Tavro20Model.h"

namespace sim {

class MouseApplicationModel : public Tavro20Model {
public:
    MouseApplicationModel(std::shared_ptr<MouseState> state, std::shared_ptr<const Scenario> scenario);

    DeviceIdentity identity() const override;
    std::vector<SimInterface> interfaces() const override;

    static constexpr const char* kName = "R88 VANTA Gaming Mouse";
    static constexpr std::uint8_t kDeviceType = 3;  // mouse
    // MouseBootloaderModel::identity reports this constant as its version, so both models take the
    // bootloader version from this class.
    static constexpr std::uint16_t kBootloaderBcdVersion = 0x0102;
    static constexpr std::uint16_t kBootloaderBcdBuild = 0x0003;
    static constexpr std::uint16_t kSectorSize = 256;
    static constexpr std::uint16_t kSectorCount = 16;
    static constexpr std::uint8_t kProfileCount = 5;

protected:
    void handleFeature(std::uint16_t number, const std::vector<std::uint8_t>& request,
                       DeviceActions& actions) override;

private:
    void firmwareInfo(const std::vector<std::uint8_t>& request, DeviceActions& actions) const;
    void nameAndType(const std::vector<std::uint8_t>& request, DeviceActions& actions) const;
    void configChange(const std::vector<std::uint8_t>& request, DeviceActions& actions);
    void dfuControl(const std::vector<std::uint8_t>& request, DeviceActions& actions) const;
    void ledEffects(const std::vector<std::uint8_t>& request, DeviceActions& actions);
    void ledEffectsOther(const std::vector<std::uint8_t>& request, DeviceActions& actions) const;
    void onboardProfiles(const std::vector<std::uint8_t>& request, DeviceActions& actions);
    std::vector<std::uint8_t>& sector(std::uint16_t number);

    // bootModel hands the same MouseState object to this model after a restart or replug, so
    // completed transfers and one-shot fault flags persist across incarnations.
    std::shared_ptr<MouseState> state_;
    std::shared_ptr<const Scenario> scenario_;
    std::optional<std::uint16_t> writeSector_;
    std::uint16_t writeAddress_ = 0;
    std::uint16_t writeRemaining_ = 0;
};

}  // namespace sim
