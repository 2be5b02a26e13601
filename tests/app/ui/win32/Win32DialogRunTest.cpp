// The whole update in the Win32 dialog against the simulated mouse, pressed
// through by the front end's autopilot. With R88_SCREENSHOT_DIR set, the
// offered, transferring and success states are saved there as BMP files.

#include <gtest/gtest.h>

#include "app/CDevioAccess.h"
#include "app/CR88VANTA_DFUApp.h"
#include "app/CR88VANTA_DFUDlg.h"
#include "app/DialogTemplate.h"
#include "app/ExitStatus.h"
#include "app/UpdaterHidHost.h"
#include "app/UpdaterOptions.h"
#include "app/resources/EmbeddedResourceTable.h"
#include "app/ui/win32/Win32FrontEnd.h"
#include "devio/log/Vs2003SingletonThreadCleanup.h"
#include "devio/platform/SettingsStore.h"
#include "tests/support/DialogFakes.h"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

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

    // The updater over the simulated mouse of scenario, shown by front; its exit status.
    int runDialog(const std::string& scenario, Win32FrontEnd& front) {
        devio::Vs2003SingletonThreadCleanup::Guard cleanup;
        UpdaterOptions options;
        options.simulate = true;
        options.scenario = scenario;
        UpdaterHidHost hidHost;
        EXPECT_FALSE(hidHost.install(options).has_value());
        CDevioAccess devio;
        devio::platform::SettingsStore settings(L"HKEY_CURRENT_USER\\" + subkey_);
        r88test::FakeCompanion companion;
        const EmbeddedResourceTable resources;
        const CR88VANTA_DFUDlg::Services services{devio, companion, resources, settings, hidHost.access()};
        CR88VANTA_DFUApp app;
        return app.InitInstance({}, services, [&](CR88VANTA_DFUDlg& dialog) { return front.runModal(dialog); });
    }

    std::wstring subkey_;
};

TEST_F(Win32DialogRun, UpdatesTheSimulatedMouseThroughTheDialog) {
    if (!Win32FrontEnd::desktopAvailable()) GTEST_SKIP() << "no window system (run under Xvfb)";
    const char* shots = std::getenv("R88_SCREENSHOT_DIR");
    if (shots != nullptr) std::filesystem::create_directories(shots);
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
    const int status = runDialog("", front);

    EXPECT_EQ(status, kExitUpdatedOrUpToDate);
    EXPECT_FALSE(front.gaveUp());
    EXPECT_TRUE(taken["offered"]);
    EXPECT_TRUE(taken["transferring"]);
    EXPECT_TRUE(taken["success"]);
    EXPECT_EQ(highestProgress, 100);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), Succeeded);
}

// A mouse that opens but never answers holds the dialog's thread in its
// reads; the window is not: it says the mouse is silent, and --wait still
// ends it while the reads go on.
TEST_F(Win32DialogRun, ASilentMouseIsToldAndDoesNotHoldTheWindow) {
    if (!Win32FrontEnd::desktopAvailable()) GTEST_SKIP() << "no window system (run under Xvfb)";
    bool told = false;
    Win32FrontEnd::Settings frontEnd;
    frontEnd.autoPilot.giveUpAfter = std::chrono::seconds(2);
    frontEnd.timeScale = 20;
    frontEnd.settled = [&](void* window, int, int) {
        wchar_t text[1024] = {};
        ::GetDlgItemTextW(static_cast<HWND>(window), IDC_STATUS, text, 1024);
        if (std::wstring(text).find(L"does not answer yet") != std::wstring::npos) told = true;
    };
    Win32FrontEnd front(frontEnd);
    const auto started = std::chrono::steady_clock::now();
    runDialog("silence=application", front);

    EXPECT_TRUE(told) << "the window said the mouse is silent";
    EXPECT_TRUE(front.gaveUp()) << "--wait ended the window while the dialog's thread was held";
    // The reads alone would hold it for ten tries of three seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

}  // namespace
}  // namespace r88app
