// The whole update in the Win32 dialog against the simulated mouse, pressed
// through by the front end's autopilot. With R88_SCREENSHOT_DIR set, the
// offered, transferring and success states are saved there as BMP files.

#include <gtest/gtest.h>

#include "app/CDevioAccess.h"
#include "app/CR88VANTA_DFUApp.h"
#include "app/CR88VANTA_DFUDlg.h"
#include "app/ExitStatus.h"
#include "app/UpdaterHidHost.h"
#include "app/UpdaterOptions.h"
#include "app/resources/EmbeddedResourceTable.h"
#include "app/ui/win32/Win32FrontEnd.h"
#include "devio/log/Vs2003SingletonThreadCleanup.h"
#include "devio/platform/SettingsStore.h"
#include "tests/support/DialogFakes.h"

#include <windows.h>

#include <cstdlib>
#include <map>
#include <random>

#include "tests/support/WindowSnapshot.h"

namespace r88app {
namespace {

class Win32DialogRun : public ::testing::Test {
protected:
    Win32DialogRun() {
        std::random_device random;
        subkey_ = L"Software\\r88-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(random());
    }
    ~Win32DialogRun() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, subkey_.c_str()); }

    std::wstring subkey_;
};

TEST_F(Win32DialogRun, UpdatesTheSimulatedMouseThroughTheDialog) {
    if (!Win32FrontEnd::desktopAvailable()) GTEST_SKIP() << "no window system (run under Xvfb)";
    const char* shots = std::getenv("R88_SCREENSHOT_DIR");
    devio::Vs2003SingletonThreadCleanup::Guard cleanup;

    UpdaterOptions options;
    options.simulate = true;
    UpdaterHidHost hidHost;
    ASSERT_FALSE(hidHost.install(options).has_value());
    CDevioAccess devio;
    devio::platform::SettingsStore settings(L"HKEY_CURRENT_USER\\" + subkey_);
    r88test::FakeCompanion companion;
    const EmbeddedResourceTable resources;
    const CR88VANTA_DFUDlg::Services services{devio, companion, resources, settings, hidHost.access()};

    std::map<std::string, bool> taken;
    std::vector<int> states;
    int highestProgress = 0;
    Win32FrontEnd::Settings frontEnd;
    frontEnd.autoPilot.pressStart = true;
    frontEnd.autoPilot.closeWhenDone = true;
    frontEnd.autoPilot.giveUpAfter = std::chrono::seconds(100);
    frontEnd.timeScale = 20;
    frontEnd.settled = [&](void* window, int state, int percent) {
        if (states.empty() || states.back() != state) states.push_back(state);
        if (state == Transferring) highestProgress = std::max(highestProgress, percent);
        const char* moment = state == ReadyToUpdate                     ? "offered"
                             : state == Transferring && percent >= 50 ? "transferring"
                             : state == Succeeded                      ? "success"
                                                                       : nullptr;
        if (moment == nullptr || taken[moment]) return;
        taken[moment] = true;
        if (shots != nullptr) {
            const auto file = std::filesystem::path(shots) / (std::string("dialog-") + moment + ".bmp");
            EXPECT_TRUE(r88test::writeWindowSnapshot(static_cast<HWND>(window), file)) << file;
        }
    };
    Win32FrontEnd front(frontEnd);
    CR88VANTA_DFUApp app;
    const int status = app.InitInstance({}, services, [&](CR88VANTA_DFUDlg& dialog) { return front.runModal(dialog); });

    EXPECT_EQ(status, kExitUpdatedOrUpToDate);
    EXPECT_FALSE(front.gaveUp());
    EXPECT_TRUE(taken["offered"]);
    EXPECT_TRUE(taken["transferring"]);
    EXPECT_TRUE(taken["success"]);
    EXPECT_EQ(highestProgress, 100);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), Succeeded);
}

}  // namespace
}  // namespace r88app
