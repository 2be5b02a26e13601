#pragma once
// The R88 mouse in its bootloader: root, feature set and the DFU transfer
// feature 0x00D0. It takes an image in 16-byte packets, verifies it and, on
// DFURestart, comes back running it.

#include <memory>
#include <optional>

#include "sim/FirmwareImageLayout.h"
#include "sim/MouseState.h"
#include "sim/Scenario.h"
#include "sim/Tavro20Model.h"

namespace sim {

class MouseBootloaderModel : public Tavro20Model {
public:
    MouseBootloaderModel(std::shared_ptr<MouseState> state, std::shared_ptr<const Scenario> scenario);

    DeviceIdentity identity() const override;
    std::vector<SimInterface> interfaces() const override;

    // Transfer statuses in parameter byte 4 of replies and notifications.
    static constexpr std::uint8_t kStatusNext = 1;
    static constexpr std::uint8_t kStatusComplete = 2;
    static constexpr std::uint8_t kStatusBusy = 3;
    static constexpr std::uint8_t kStatusSequence = 4;
    static constexpr std::uint8_t kStatusVerifyFailed = 5;
    static constexpr std::uint8_t kStatusBadHeader = 6;

    // The model to appear after a restart or a replug: the application when
    // it holds a valid image, else the bootloader again.
    static std::shared_ptr<IDeviceModel> bootModel(const std::shared_ptr<MouseState>& state,
                                                   const std::shared_ptr<const Scenario>& scenario);

protected:
    void handleFeature(std::uint16_t number, const std::vector<std::uint8_t>& request,
                       DeviceActions& actions) override;

private:
    void start(const std::vector<std::uint8_t>& request, DeviceActions& actions);
    void packet(const std::vector<std::uint8_t>& request, DeviceActions& actions);
    void restart(const std::vector<std::uint8_t>& request, DeviceActions& actions);
    // Applies the injected faults for packet n; true when they consumed it.
    bool injectFault(unsigned n, const std::vector<std::uint8_t>& request, DeviceActions& actions);
    void status(const std::vector<std::uint8_t>& request, unsigned n, std::uint8_t status, DeviceActions& actions) const;
    void notifyStatus(const std::vector<std::uint8_t>& request, unsigned n, std::uint8_t status,
                      std::chrono::milliseconds delay, DeviceActions& actions) const;

    std::shared_ptr<MouseState> state_;
    std::shared_ptr<const Scenario> scenario_;
    bool started_ = false;
    unsigned expected_ = 0;  // next packet number
    std::vector<std::uint8_t> received_;
    FirmwareImageHeader header_;
};

}  // namespace sim
