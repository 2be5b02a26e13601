#pragma once
// The update dialog's services made of fakes, wired for a whole update: the
// application mouse is known at start, EnterDFU swaps it for the bootloader,
// and an accepted DFURestart brings back the mouse with the new firmware.

#include <functional>
#include <memory>
#include <string>

#include "tests/support/DialogFakes.h"
#include "tests/support/TempFolder.h"
#include "app/CR88VANTA_DFUDlg.h"
#include "devio/base/ConfigurationConstants.h"
#include "devio/platform/SettingsStore.h"

namespace r88test {

// A bootloader that restarts into the application when asked (and allowed).
class RestartingDfu : public FakeDfu {
public:
    bool DFURestart(Byte value) override {
        const bool accepted = FakeDfu::DFURestart(value);
        if (accepted && onRestart) onRestart();
        return accepted;
    }
    std::function<void()> onRestart;
};

class FakeUpdateRig {
public:
    static constexpr std::size_t kImageSize = 45120;
    static constexpr unsigned kPackets = 2820;

    FakeUpdateRig() { bootloader->add(dfu); }

    // Start sends the mouse into its bootloader; the restart brings back 127.1.7.
    void wireUpdate(bool mouseKnownAtStart = true) {
        current = appMouse("127.1.6");
        if (mouseKnownAtStart) devio.known = {current};
        control->onEnter = [this] {
            manager->remove(current);
            manager->arrive(bootloader);
        };
        dfu->onRestart = [this] {
            manager->remove(bootloader);
            current = appMouse("127.1.7");
            manager->arrive(current);
        };
    }

    std::shared_ptr<FakeDevice> appMouse(const std::string& version) {
        auto device = std::make_shared<FakeDevice>(devio::kTargetApplicationPid);
        device->add(control);
        device->add(std::make_shared<FakeFirmwareInfo>(version));
        device->add(std::make_shared<FakeProfiles>());
        return device;
    }

    r88app::CR88VANTA_DFUDlg::Services services() { return {devio, companion, resources, store, nullptr}; }

    devio::test::TempFolder temp;
    std::shared_ptr<FakeManager> manager = std::make_shared<FakeManager>();
    FakeDevio devio{manager};
    FakeCompanion companion;
    FakeResources resources{testImage(kImageSize)};
    devio::platform::SettingsStore store{temp / "settings"};
    std::shared_ptr<FakeDfuControl> control = std::make_shared<FakeDfuControl>();
    std::shared_ptr<RestartingDfu> dfu = std::make_shared<RestartingDfu>();
    std::shared_ptr<FakeDevice> bootloader = std::make_shared<FakeDevice>(devio::kTargetBootloaderPid);
    std::shared_ptr<FakeDevice> current;
};

}  // namespace r88test
