// The update dialog driven on the virtual clock with fake library objects.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>
#include <variant>

#include "tests/support/DialogFakes.h"
#include "tests/support/TempFolder.h"
#include "app/AppTrace.h"
#include "app/CR88VANTA_DFUDlg.h"
#include "app/CommandLine.h"
#include "app/DialogTemplate.h"
#include "app/ExitStatus.h"
#include "app/ProductConstants.h"
#include "app/StringTable.h"
#include "app/ui/VirtualDialogHost.h"
#include "devio/base/ConfigurationConstants.h"
#include "devio/platform/SettingsStore.h"
#include "devio/platform/WideText.h"

namespace r88test {
namespace {

using r88app::CR88VANTA_DFUDlg;
using r88app::VirtualDialogHost;

// 45120 bytes sent in 16-byte packets gives 45120 / 16 = 2820 packets; the tests below expect
// 16-byte first and last packets of the image.
constexpr std::size_t kImageSize = 45120;
constexpr unsigned kPackets = 2820;

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // g_force is a global that VersionCheckTest sets, so each test resets it before the dialog
        // reads it.
        r88app::g_force = false;
        ASSERT_TRUE(OpenAppLogFile(temp / "trace.log"));
    }

    void start() {
        // access must be set before start() because the dialog takes it from Services here.
        dialog = std::make_unique<CR88VANTA_DFUDlg>(
            CR88VANTA_DFUDlg::Services{devio, companion, resources, settings, access});
        // The sink is attached before the host starts the dialog, so the events raised while it
        // starts are recorded; the channel tests expect the texts event first.
        dialog->SetEventSink(&host);
        host.start(*dialog);
    }

    // Keeps the feature objects so tests can inspect the calls made on them after the device has
    // been plugged.
    struct AppMouse {
        std::shared_ptr<FakeDevice> device;
        std::shared_ptr<FakeDfuControl> control;
        std::shared_ptr<FakeLeds> leds;
    };
    // A mouse in application mode with the firmware update control, the given firmware version and
    // onboard profiles; LEDs are added only when supplied.
    static AppMouse appMouse(const std::string& version, std::shared_ptr<FakeLeds> leds = nullptr) {
        AppMouse m{std::make_shared<FakeDevice>(devio::kTargetApplicationPid), std::make_shared<FakeDfuControl>(),
                   leds};
        m.device->add(m.control);
        m.device->add(std::make_shared<FakeFirmwareInfo>(version));
        m.device->add(std::make_shared<FakeProfiles>());
        if (leds) m.device->add(leds);
        return m;
    }
    // A device with the bootloader product id whose only feature is the given transfer object.
    static std::shared_ptr<FakeDevice> bootloader(const std::shared_ptr<FakeDfu>& dfu) {
        auto device = std::make_shared<FakeDevice>(devio::kTargetBootloaderPid);
        device->add(dfu);
        return device;
    }

    // The dialog started, the update offered for mouse and Start pressed:
    // state 3, with the mouse still plugged in.
    AppMouse pressStartOn(AppMouse mouse) {
        start();
        plug(mouse.device);
        // The press result is ignored here; tests that care about it press the button themselves.
        host.pressButton(r88app::IDC_START);
        return mouse;
    }

    void plug(const std::shared_ptr<FakeDevice>& device) {
        // arrive only queues a message for the dialog, as the test on another thread shows, so
        // pump is needed before the state can be checked.
        manager->arrive(device);
        host.pump();
    }
    void unplug(const std::shared_ptr<FakeDevice>& device) {
        manager->remove(device);
        host.pump();
    }

    // The trace file read back (UTF-16LE, CR LF line ends) as UTF-8 lines.
    std::string trace() const {
        // Read in binary mode so neither the two-byte units nor the CR bytes are altered on the
        // way in.
        std::ifstream in(temp / "trace.log", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::wstring text;
        // Begins at byte 2, leaving out the first two-byte unit, and the i + 1 bound drops a
        // trailing odd byte. Each pair is little-endian: bytes 0x41 0x00 give L'A'.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            const auto c = static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                                (static_cast<unsigned char>(bytes[i + 1]) << 8));
            // CR is dropped so lines end in a bare "\n", which is what the searches below expect.
            if (c != L'\r') text += c;
        }
        return devio::platform::WideText::toUtf8(text);
    }
    static std::size_t count(const std::string& text, const std::string& what) {
        // Overlapping hits count, as the search resumes one character after each match.
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    std::string status() const { return host.text(r88app::IDC_STATUS); }
    // Loads string id from the table for language 1033; the tests compare status text against
    // these rather than literals.
    static std::string str(int id) { return r88app::StringTable::load(1033, id); }

    // Positions set within each attempt never decrease and never pass the total.
    void expectProgressSane() const {
        // Every position set on the bar in order, across all attempts.
        const std::vector<int>& history = host.progressHistory(r88app::IDC_PROGRESS);
        int previous = 0;
        for (int pos : history) {
            EXPECT_LE(pos, static_cast<int>(kImageSize));
            // Positions 0 and the total are accepted anywhere, and every position becomes the base
            // for the next comparison. A retry therefore passes only if 0 or the total is set
            // between attempts: 45120 followed by 16 fails, while 45120, 0, 16 passes.
            if (pos != 0 && pos != static_cast<int>(kImageSize)) {
                EXPECT_GE(pos, previous);
            }
            previous = pos;
        }
    }

    // Declared before settings, and manager before devio, because members are built in declaration
    // order and each later one uses the earlier.
    devio::test::TempFolder temp;
    std::shared_ptr<FakeManager> manager = std::make_shared<FakeManager>();
    FakeDevio devio{manager};
    FakeCompanion companion;
    FakeResources resources{testImage(kImageSize)};
    devio::platform::SettingsStore settings{temp / "settings"};
    VirtualDialogHost host;
    // Left null unless a test points it at its own FakeAccessProblems before calling start().
    r88app::IAccessProblems* access = nullptr;
    std::unique_ptr<CR88VANTA_DFUDlg> dialog;
};

// A mouse the user may not open, reported when the test says so.
class FakeAccessProblems : public r88app::IAccessProblems {
public:
    std::vector<BlockedNode> blocked() override {
        std::vector<BlockedNode> nodes;
        // One node per blocked path, flagged true and carrying a permission message naming that
        // path.
        for (const std::string& path : paths) nodes.push_back({path, true, "permission denied on " + path});
        return nodes;
    }
    // Empty while nothing is blocked; the dialog then shows its usual state 0 text instead.
    std::string blockedMouseText() override { return paths.empty() ? std::string() : "install the rule"; }
    std::string problemOf(const BlockedNode&) override { return "install the rule"; }
    void setListener(std::function<void()> l) override { listener = std::move(l); }
    void block(const std::string& path) {
        paths.push_back(path);
        // The listener is called at once; the tests pump afterwards so the dialog can act on the
        // change.
        if (listener) listener();
    }
    void unblock() {
        paths.clear();
        if (listener) listener();
    }

    std::vector<std::string> paths;
    std::function<void()> listener;
};

// Present but refused: state 0 says how to get access, not "connect your
// device"; the usual text returns once the mouse can be used and leaves.
TEST_F(DialogTest, RefusedMouseShowsHowToGetAccess) {
    FakeAccessProblems problems;
    access = &problems;
    start();
    // 1034 is the state 0 text asking for the device, as the first status event of the channel
    // test shows.
    EXPECT_EQ(status(), str(1034));
    problems.block("/dev/hidraw3");
    host.pump();
    EXPECT_EQ(status(), "install the rule");
    // Unplugged while refused: the mouse is no longer said to be there.
    problems.unblock();
    host.pump();
    EXPECT_EQ(status(), str(1034));
    problems.block("/dev/hidraw3");
    host.pump();
    // Cleared without calling the listener, so the dialog still holds the refusal when the mouse
    // arrives; arrival takes it to state 2 all the same.
    problems.paths.clear();
    AppMouse mouse = appMouse("127.1.6");
    plug(mouse.device);
    EXPECT_EQ(dialog->state(), 2);
    unplug(mouse.device);
    EXPECT_EQ(status(), str(1034));
    dialog.reset();
    // Destroying the dialog must clear the listener it set, or a later block() would call into a
    // destroyed dialog.
    EXPECT_FALSE(problems.listener) << "the dialog stops listening when it goes";
}

TEST_F(DialogTest, InitialisationPreparesWindowAndLibrary) {
    start();
    // The hand-over runs in this order during start, and nothing restarts the companion software
    // until the run ends.
    EXPECT_EQ(companion.calls, (std::vector<std::string>{"ShutDownPavix", "ShutDownSendra", "WriteHandOverRecord"}));
    ASSERT_EQ(devio.configSets.size(), 1u);
    EXPECT_EQ(devio.configSets[0], std::make_pair(5u, true));
    EXPECT_EQ(dialog->state(), 0);
    EXPECT_EQ(status(), "Please connect your device to continue.");
    EXPECT_EQ(host.title(), "Brisvale R88 VANTA Gaming Mouse Update Tool v127.1.7");
    EXPECT_TRUE(host.bold(r88app::IDC_STATUS));
    EXPECT_FALSE(host.visible(r88app::IDC_START));
    EXPECT_FALSE(host.visible(r88app::IDC_CLOSE));
    EXPECT_FALSE(host.visible(r88app::IDC_PROGRESS));
    const auto& notes = host.control(r88app::IDC_RELEASE_NOTES);
    // Three release note lines, each prefixed with "* ".
    ASSERT_EQ(notes.lines.size(), 3u);
    EXPECT_EQ(notes.lines[0], "* " + str(1027));
    EXPECT_EQ(notes.horizontalExtent, 1200);
    // Totals taken from the 45120-byte image: 2820 packets of 16 bytes.
    EXPECT_EQ(dialog->images().totalBytes(), kImageSize);
    EXPECT_EQ(dialog->images().totalPackets(), kPackets);
    auto key = settings.open(r88app::kSettingsKeyPath);
    ASSERT_TRUE(key);
    // Start writes NumRetries = 1 into the app's own settings key.
    EXPECT_EQ(key->readDword("NumRetries"), 1u);
}

struct VersionCase {
    const char* version;
    bool force;
    int expectedState;
};

class VersionCheckTest : public DialogTest, public ::testing::WithParamInterface<VersionCase> {};

// Every arrival is held, even when the version is not understood and the state stays 0.
TEST_P(VersionCheckTest, ArrivalInStateZeroDecidesByVersion) {
    r88app::g_force = GetParam().force;
    start();
    AppMouse mouse = appMouse(GetParam().version);
    plug(mouse.device);
    EXPECT_EQ(dialog->state(), GetParam().expectedState);
    EXPECT_TRUE(dialog->holdsDevice());
    if (GetParam().expectedState == 2) {
        EXPECT_TRUE(host.visible(r88app::IDC_START));
        EXPECT_EQ(status(), str(1038));
    }
    if (GetParam().expectedState == 10) {
        EXPECT_TRUE(host.visible(r88app::IDC_CLOSE));
        EXPECT_EQ(status(), "Your device has firmware v127.1.7 or higher. No update is needed.");
    }
}

// 127.0.9999 is still offered, so versions compare part by part as numbers rather than as text;
// "127.1" and "1271" have too few parts and leave the dialog in state 0.
INSTANTIATE_TEST_SUITE_P(Versions, VersionCheckTest,
                         ::testing::Values(VersionCase{"127.1.7", false, 10}, VersionCase{"127.1.7", true, 2},
                                           VersionCase{"127.1.6", false, 2}, VersionCase{"127.0.9999", false, 2},
                                           VersionCase{"127.2.0", false, 10}, VersionCase{"127.1", false, 0},
                                           VersionCase{"1271", false, 0}));

TEST_F(DialogTest, MouseWithoutProfilesFeatureStaysInStateZero) {
    start();
    auto device = std::make_shared<FakeDevice>(devio::kTargetApplicationPid);
    device->add(std::make_shared<FakeDfuControl>());
    device->add(std::make_shared<FakeFirmwareInfo>("127.1.6"));
    plug(device);
    EXPECT_EQ(dialog->state(), 0);
    EXPECT_TRUE(dialog->holdsDevice());
    // The trace names the feature it could not get, indented two spaces.
    EXPECT_NE(trace().find("  failed to get 0x8100\n"), std::string::npos);
}

// A mouse that is held but cannot be read stays in state 0, and the status
// says so instead of nothing (or "connect your device").
struct UnreadableCase {
    const char* name;
    bool control;
    // A null version means the firmware information feature is not added at all, which differs
    // from an unreadable version.
    const char* version;  // null: no firmware information feature
    bool profiles;
    const char* said;
};

class UnreadableMouseTest : public DialogTest, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableMouseTest, IsNamedWithWhatToDo) {
    const UnreadableCase& c = GetParam();
    start();
    auto device = std::make_shared<FakeDevice>(devio::kTargetApplicationPid);
    if (c.control) device->add(std::make_shared<FakeDfuControl>());
    if (c.version) device->add(std::make_shared<FakeFirmwareInfo>(c.version));
    if (c.profiles) device->add(std::make_shared<FakeProfiles>());
    plug(device);
    EXPECT_EQ(dialog->state(), 0);
    // Every case shares this sentence and differs only in the reason set in the middle.
    EXPECT_EQ(status(), std::string("The mouse is connected but ") + c.said +
                            ". Unplug it, plug it in again and run the updater again; -v shows the details.");
    unplug(device);
    EXPECT_EQ(status(), str(1034)) << "gone: the usual text again";
}

INSTANTIATE_TEST_SUITE_P(
    Mice, UnreadableMouseTest,
    ::testing::Values(
        UnreadableCase{"NoDfuControl", false, "127.1.6", true, "does not answer, or offers no firmware update"},
        UnreadableCase{"NoFirmwareInformation", true, nullptr, true, "does not say which firmware it runs"},
        UnreadableCase{"NoVersion", true, "12\x1b[2J71", true, "its firmware version \"12?[2J71\" is not understood"},
        UnreadableCase{"NoOnboardProfiles", true, "127.1.6", false, "does not offer its onboard profiles"}),
    [](const ::testing::TestParamInfo<UnreadableCase>& info) { return std::string(info.param.name); });

TEST_F(DialogTest, OtherProductIdsAreIgnored) {
    start();
    // 0x7777 is neither the application nor the bootloader product id, so it is not held.
    plug(std::make_shared<FakeDevice>(0x7777));
    EXPECT_FALSE(dialog->holdsDevice());
    EXPECT_EQ(dialog->state(), 0);
}

TEST_F(DialogTest, BootloaderPresentAtStartIsUpdatedAtOnce) {
    auto dfu = std::make_shared<FakeDfu>();
    // Status 0 for every packet: after the first send no answer comes, so the dialog stays in
    // state 4 with one packet sent.
    dfu->statusFor = [](unsigned) { return 0; };
    devio.known = {bootloader(dfu)};
    start();
    EXPECT_EQ(dialog->state(), 4);
    ASSERT_EQ(dfu->startPackets.size(), 1u);
    const auto image = testImage(16);
    // The first start packet is the first 16 bytes of the image, and the bar moves to 16.
    EXPECT_EQ(dfu->startPackets[0], std::vector<Byte>(image.begin(), image.end()));
    EXPECT_TRUE(host.timerRunning(r88app::kPacketWatchdogTimer));
    EXPECT_EQ(host.progressPos(r88app::IDC_PROGRESS), 16);
    EXPECT_EQ(status(), str(1029));
}

TEST_F(DialogTest, StartSendsRestartRequestAndChecksLed) {
    start();
    AppMouse mouse = appMouse("127.1.6", std::make_shared<FakeLeds>(1, 0, 0));
    plug(mouse.device);
    ASSERT_TRUE(host.pressButton(r88app::IDC_START));
    EXPECT_EQ(dialog->state(), 3);
    // The restart request is sent once with the pair {1, 0}.
    EXPECT_EQ(mouse.control->enterCalls, (std::vector<std::pair<int, int>>{{1, 0}}));
    // FakeLeds(1, 0, 0) is read before the restart, and its setting counts as one.
    EXPECT_TRUE(dialog->ledSettingWasOne());
    EXPECT_FALSE(host.visible(r88app::IDC_START));
    EXPECT_TRUE(host.visible(r88app::IDC_PROGRESS));
    EXPECT_EQ(status(), str(1037));
}

// A mouse that answers the request to restart with an error (or ignores it)
// stays in application mode: nothing else would end state 3, so a watchdog
// ends the run in failure, saying the mouse was not changed. One that leaves
// in time is waited for as before.
TEST_F(DialogTest, AMouseThatDoesNotRestartEndsInFailureUnchanged) {
    AppMouse mouse = pressStartOn(appMouse("127.1.6"));
    EXPECT_EQ(host.timerPeriod(r88app::kEnterBootloaderWatchdogTimer), r88app::kEnterBootloaderWatchdogMs);
    // One millisecond before the watchdog the dialog still waits in state 3; the next millisecond
    // fails it.
    host.advance(r88app::kEnterBootloaderWatchdogMs - 1);
    EXPECT_EQ(dialog->state(), 3);
    host.advance(1);
    EXPECT_EQ(dialog->state(), 11);
    EXPECT_EQ(dialog->failureReason(), "restart-refused");
    // The advice is the second-to-last event; the countdown start follows it.
    const auto* advice = std::get_if<r88app::DialogAdvice>(&host.events()[host.events().size() - 2]);
    ASSERT_NE(advice, nullptr);
    EXPECT_EQ(advice->text, r88app::kAdviceMouseStayed);
    EXPECT_EQ(r88app::ExitStatusFor(dialog->outcomeState(), dialog->retryCount()), r88app::kExitUpdateFailed);
}

TEST_F(DialogTest, AMouseThatLeavesInTimeIsNotFailedByTheRestartWatchdog) {
    AppMouse mouse = pressStartOn(appMouse("127.1.6"));
    unplug(mouse.device);
    host.advance(r88app::kEnterBootloaderWatchdogMs);
    // Once the mouse has left, the ten-second bootloader wait takes over from the restart
    // watchdog.
    EXPECT_NE(dialog->state(), 11) << "the bootloader wait decides, not the restart watchdog";
}

TEST_F(DialogTest, NoBootloaderWithinTenSecondsGoesBackToWaiting) {
    AppMouse mouse = pressStartOn(appMouse("127.1.6"));
    unplug(mouse.device);
    EXPECT_EQ(dialog->state(), 3);
    EXPECT_EQ(host.timerPeriod(r88app::kBootloaderWaitTimer), 10000u);
    // 9999 ms keeps state 3; the 10000th ms returns to state 0 and stops the timer.
    host.advance(9999);
    EXPECT_EQ(dialog->state(), 3);
    host.advance(1);
    EXPECT_EQ(dialog->state(), 0);
    EXPECT_FALSE(host.timerRunning(r88app::kBootloaderWaitTimer));
}

TEST_F(DialogTest, BootloaderArrivingInTimeStopsTheWait) {
    AppMouse mouse = pressStartOn(appMouse("127.1.6"));
    unplug(mouse.device);
    host.advance(5000);
    auto dfu = std::make_shared<FakeDfu>();
    dfu->statusFor = [](unsigned) { return 0; };
    plug(bootloader(dfu));
    EXPECT_EQ(dialog->state(), 4);
    EXPECT_FALSE(host.timerRunning(r88app::kBootloaderWaitTimer));
    // 5000 + 6000 = 11000 ms, past the first deadline, yet the dialog stays in state 4, so the
    // wait timer was really stopped.
    host.advance(6000);
    EXPECT_EQ(dialog->state(), 4);
}

TEST_F(DialogTest, BusyStatusThenSilenceRetriesFifteenSecondsAfterLastSend) {
    auto dfu = std::make_shared<FakeDfu>();
    // Packets 1 to 4 are answered with status 1, which sends the next packet; packet 5 gets 0,
    // meaning no answer.
    dfu->statusFor = [](unsigned n) { return n < 5 ? 1 : 0; };
    start();
    plug(bootloader(dfu));
    ASSERT_EQ(dfu->sent.size(), 5u);  // packets 1..5, the fifth unanswered
    host.advance(3000);
    // Reporting busy (3) for packet 5 at 3000 ms sends nothing new and does not restart the
    // watchdog.
    dfu->report(5, 3);  // busy
    host.pump();
    EXPECT_EQ(dfu->sent.size(), 5u);
    // 3000 + 11999 = 14999 ms after the fifth send: still one attempt; at 15000 ms the retry
    // starts again from packet 1.
    host.advance(11999);
    EXPECT_EQ(dfu->startPackets.size(), 1u);
    host.advance(1);
    EXPECT_EQ(dialog->retryCount(), 1);
    EXPECT_EQ(dfu->startPackets.size(), 2u);
    EXPECT_EQ(dialog->state(), 4);
    expectProgressSane();
}

TEST_F(DialogTest, LastPacketAnsweredWithStatusOneWaitsForWatchdog) {
    auto dfu = std::make_shared<FakeDfu>();
    // In the first attempt every packet, the last one included, gets status 1 rather than the
    // final 2; in the second attempt only packet 1 gets 0, so that attempt stops after one packet.
    dfu->statusFor = [&](unsigned n) { return dfu->startPackets.size() == 1 ? 1 : (n == 1 ? 0 : 1); };
    start();
    plug(bootloader(dfu));
    ASSERT_EQ(dfu->sent.size(), kPackets);
    EXPECT_EQ(dfu->sent.back(), kPackets);
    // With no packet after the last one, the dialog traces this once and waits for the watchdog.
    EXPECT_EQ(count(trace(), "  nextPacket is null\n"), 1u);
    EXPECT_EQ(host.progressPos(r88app::IDC_PROGRESS), static_cast<int>(kImageSize));
    host.advance(14999);
    EXPECT_EQ(dialog->retryCount(), 0);
    host.advance(1);
    EXPECT_EQ(dialog->retryCount(), 1);
    ASSERT_EQ(dfu->startPackets.size(), 2u);
    // The retry sends the same first packet again, and the bar falls back to 16.
    EXPECT_EQ(dfu->startPackets[1], dfu->startPackets[0]);
    EXPECT_EQ(host.progressPos(r88app::IDC_PROGRESS), 16);
    expectProgressSane();
}

TEST_F(DialogTest, FullTransferEndsInSuccessWithLedRestored) {
    AppMouse mouse = pressStartOn(appMouse("127.1.6", std::make_shared<FakeLeds>(0, 0, 0)));
    EXPECT_FALSE(dialog->ledSettingWasOne());
    unplug(mouse.device);

    auto dfu = std::make_shared<FakeDfu>();
    // Status 2 on packet 2820 ends the transfer, every earlier packet gets 1.
    dfu->statusFor = [](unsigned n) { return n == kPackets ? 2 : 1; };
    auto boot = bootloader(dfu);
    plug(boot);
    EXPECT_EQ(dialog->state(), 6);
    ASSERT_EQ(dfu->sent.size(), kPackets);
    for (unsigned i = 0; i < kPackets; ++i) ASSERT_EQ(dfu->sent[i], i + 1);
    const auto image = testImage(kImageSize);
    // The last packet holds the image's final 16 bytes, and exactly one restart request, with
    // value 0, follows it.
    EXPECT_EQ(dfu->lastPacket, std::vector<Byte>(image.end() - 16, image.end()));
    EXPECT_EQ(dfu->restarts, std::vector<Byte>{0});
    EXPECT_FALSE(host.timerRunning(r88app::kPacketWatchdogTimer));
    expectProgressSane();

    AppMouse updated = appMouse("127.1.7", std::make_shared<FakeLeds>(2, 0, 0));
    unplug(boot);
    EXPECT_EQ(dialog->state(), 6);
    // The bootloader has gone but the dialog stays in state 6 until the updated mouse arrives.
    EXPECT_FALSE(dialog->holdsDevice());
    plug(updated.device);
    EXPECT_EQ(dialog->state(), 9);
    ASSERT_EQ(updated.leds->sets.size(), 1u);
    // The LED setting was not one before the update, so its second element is restored to 2.
    EXPECT_EQ(updated.leds->sets[0], (std::array<int, 4>{1, 2, 0, 0}));
    EXPECT_EQ(host.progressHistory(r88app::IDC_PROGRESS).back(), static_cast<int>(kImageSize));
    EXPECT_EQ(status(), str(1030));
    EXPECT_TRUE(host.visible(r88app::IDC_CLOSE));
    EXPECT_FALSE(host.visible(r88app::IDC_PROGRESS));
    EXPECT_EQ(dialog->retryCount(), 0);
    // State 8 is passed through on the way to 9 and leaves a trace line of its own.
    EXPECT_NE(trace().find("CR88VANTA_DFUDlg::SwitchToState() called from 8 to 9\n"), std::string::npos);
}

struct LedCase {
    std::uint8_t a, b, c;
    bool readable;
    bool wasOne;
    // a, b and c build the LEDs before the update; restored is the second element written after
    // it.
    int restored;
};

class LedTest : public DialogTest, public ::testing::WithParamInterface<LedCase> {};

TEST_P(LedTest, CheckBeforeAndRestoreAfter) {
    const LedCase& p = GetParam();
    AppMouse mouse = pressStartOn(appMouse("127.1.6", std::make_shared<FakeLeds>(p.a, p.b, p.c, p.readable)));
    EXPECT_EQ(dialog->ledSettingWasOne(), p.wasOne);
    unplug(mouse.device);
    auto dfu = std::make_shared<FakeDfu>();
    dfu->statusFor = [](unsigned n) { return n == kPackets ? 2 : 1; };
    auto boot = bootloader(dfu);
    plug(boot);
    unplug(boot);
    AppMouse back = appMouse("127.1.7", std::make_shared<FakeLeds>(0, 0, 0));
    plug(back.device);
    ASSERT_EQ(back.leds->sets.size(), 1u);
    EXPECT_EQ(back.leds->sets[0][1], p.restored);
}

// Only (1,0,0) and (1,0,1) count as one; an unreadable setting counts as not one, and the restored
// value follows: 1 when it was one, 2 otherwise.
INSTANTIATE_TEST_SUITE_P(Leds, LedTest,
                         ::testing::Values(LedCase{1, 0, 0, true, true, 1}, LedCase{2, 0, 0, true, false, 2},
                                           LedCase{1, 0, 1, true, true, 1}, LedCase{1, 1, 2, true, false, 2},
                                           LedCase{1, 0, 0, false, false, 2}));

// The bootloader still gets its restart request, but the failure is said and
// the run ends: going back to "connect your device" would wait for ever, as
// every later arrival is ignored.
TEST_F(DialogTest, ThreeFailuresWithAcceptedRestartStillShowTheFailure) {
    auto dfu = std::make_shared<FakeDfu>();
    // Every start packet is refused, so each attempt ends at once and waits 2000 ms before the
    // next.
    dfu->startStatus = 5;  // every start refused
    auto device = bootloader(dfu);
    start();
    plug(device);
    host.advance(2000);
    host.advance(2000);
    // After 4000 ms there have been three starts and two retries counted.
    EXPECT_EQ(dfu->startPackets.size(), 3u);
    EXPECT_EQ(dialog->retryCount(), 2);
    host.advance(2000);
    EXPECT_EQ(dialog->retryCount(), 3);
    // A single restart request is sent to the bootloader, after the third failure.
    EXPECT_EQ(dfu->restarts, std::vector<Byte>{0});
    EXPECT_EQ(dialog->state(), 11);
    EXPECT_EQ(status(), str(1036));
    EXPECT_TRUE(host.timerRunning(r88app::kCloseCountdownTimer));
    EXPECT_EQ(count(trace(), "  IsDfuError returned true\n"), 3u);

    unplug(device);  // the bootloader restarts as asked
    EXPECT_EQ(dialog->state(), 11);
    // A mouse arriving after the failure is not held, and the status keeps the failure text.
    plug(appMouse("127.1.6").device);
    EXPECT_FALSE(dialog->holdsDevice());
    EXPECT_EQ(status(), str(1036));
    // The ten-second countdown ends in a posted quit, and the companion software is restarted
    // last.
    host.advance(10 * 1000);
    EXPECT_TRUE(host.quitPosted());
    EXPECT_EQ(companion.calls.back(), "RestartCompanionSoftware");
}

TEST_F(DialogTest, ThreeFailuresWithRefusedRestartQuitAfterTenTicks) {
    auto dfu = std::make_shared<FakeDfu>();
    // The third send fails in every attempt, and the bootloader refuses the restart, so a
    // different failure text is shown.
    dfu->failSendAt = 3;
    dfu->restartAccepted = false;
    start();
    plug(bootloader(dfu));
    host.advance(3 * 2000);
    EXPECT_EQ(dialog->state(), 11);
    EXPECT_EQ(status(), "The firmware updated failed. Please wait 10 seconds for the application to retry.");
    EXPECT_EQ(host.timerPeriod(r88app::kCloseCountdownTimer), 1000u);
    EXPECT_EQ(count(trace(), "  DFUSendPacket failed. Retrying after delay\n"), 3u);
    // 9000 ms after the failure nothing has quit; the tenth one-second tick posts quit with code 0
    // and stops the timer.
    host.advance(9000);
    EXPECT_FALSE(host.quitPosted());
    host.advance(1000);
    EXPECT_TRUE(host.quitPosted());
    EXPECT_EQ(host.quitCode(), 0);
    EXPECT_FALSE(host.timerRunning(r88app::kCloseCountdownTimer));
    // Last two calls: marking the companion as having run, then restarting it.
    const std::vector<std::string> tail(companion.calls.end() - 2, companion.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"setPavixWasRunning", "RestartCompanionSoftware"}));
}

TEST_F(DialogTest, ErrorStatusRetriesAfterTwoSeconds) {
    auto dfu = std::make_shared<FakeDfu>();
    // Packet 4 of the first attempt gets error 7; afterwards packets below 10 get 1 and packet 10
    // gets no answer.
    dfu->statusFor = [&](unsigned n) { return n == 4 && dfu->startPackets.size() == 1 ? 7 : (n < 10 ? 1 : 0); };
    start();
    plug(bootloader(dfu));
    EXPECT_EQ(host.timerPeriod(r88app::kRetryDelayTimer), 2000u);
    // 1999 ms is not yet a retry; the 2000th ms starts attempt two.
    host.advance(1999);
    EXPECT_EQ(dialog->retryCount(), 0);
    host.advance(1);
    EXPECT_EQ(dialog->retryCount(), 1);
    EXPECT_EQ(dfu->startPackets.size(), 2u);
    expectProgressSane();
}

TEST_F(DialogTest, StatusReportWithoutStatusByteCountsAsError) {
    auto dfu = std::make_shared<FakeDfu>();
    dfu->statusFor = [](unsigned) { return 0; };
    start();
    plug(bootloader(dfu));
    // A four-byte report with no status byte counts as an error: no further packet is sent and the
    // retry delay starts.
    dfu->raw(1, {0, 0, 0, 1});
    host.pump();
    EXPECT_EQ(dfu->sent.size(), 1u);
    EXPECT_TRUE(host.timerRunning(r88app::kRetryDelayTimer));
}

// A bootloader that cannot be reached (silent, or without the transfer
// feature) still uses up the three attempts and ends in the failure outcome
// rather than waiting in state 4 for ever.
TEST_F(DialogTest, UnreachableBootloaderEndsInFailureAfterThreeAttempts) {
    start();
    // A bootloader without the transfer feature: no packet can go out, so only the packet watchdog
    // ends each attempt.
    plug(std::make_shared<FakeDevice>(devio::kTargetBootloaderPid));
    EXPECT_EQ(dialog->state(), 4);
    EXPECT_EQ(host.timerPeriod(r88app::kPacketWatchdogTimer), r88app::kPacketWatchdogMs);
    host.advance(r88app::kPacketWatchdogMs);
    EXPECT_EQ(dialog->retryCount(), 1);
    EXPECT_EQ(dialog->state(), 4);
    // Two more watchdog periods use up attempts two and three, and the third failure ends the run.
    host.advance(2 * r88app::kPacketWatchdogMs);
    EXPECT_EQ(dialog->retryCount(), 3);
    EXPECT_EQ(dialog->state(), 11);
    EXPECT_EQ(status(), str(1036));
    EXPECT_TRUE(host.timerRunning(r88app::kCloseCountdownTimer));
}

// A failed send counts once, even when the watchdog of the attempt was
// already due.
TEST_F(DialogTest, FailedSendCountsOneAttempt) {
    auto dfu = std::make_shared<FakeDfu>();
    // The start itself fails, so the retry delay runs instead of the packet watchdog, and the
    // attempt is counted once.
    dfu->startAccepted = false;
    start();
    plug(bootloader(dfu));
    EXPECT_FALSE(host.timerRunning(r88app::kPacketWatchdogTimer));
    EXPECT_TRUE(host.timerRunning(r88app::kRetryDelayTimer));
    host.advance(r88app::kRetryDelayMs);
    EXPECT_EQ(dialog->retryCount(), 1);
}

// Brings the dialog into the given state holding a device; messages stay
// queued afterwards so that state 8 can be seen before it moves on.
class CloseTest : public DialogTest, public ::testing::WithParamInterface<int> {
protected:
    // Ends in state 3, 4, 6 or 8 while holding a device, and stops there without further pumping.
    void reach(int state) {
        auto dfu = std::make_shared<FakeDfu>();
        // For state 4 no packet is answered, so the transfer stays in progress; otherwise the
        // whole image is accepted.
        dfu->statusFor = [state](unsigned n) { return state == 4 ? 0 : (n == kPackets ? 2 : 1); };
        AppMouse mouse = pressStartOn(appMouse("127.1.6"));
        if (state == 3) return;
        unplug(mouse.device);
        auto boot = bootloader(dfu);
        plug(boot);
        // In 6 the bootloader is still held while it restarts.
        if (state == 4 || state == 6) return;
        unplug(boot);
        // Auto-pump is turned off so messages are handled one at a time, stopping in state 8
        // before the dialog moves on to 9.
        host.setAutoPump(false);
        manager->arrive(appMouse("127.1.7").device);
        // Also stops when the queue runs dry, so a dialog that never reaches 8 cannot loop for
        // ever; the ASSERT in the test then fails.
        while (dialog->state() != 8 && host.pumpOne()) {
        }
    }
};

TEST_P(CloseTest, CloseEnterAndEscAreIgnoredWhileBusy) {
    reach(GetParam());
    ASSERT_EQ(dialog->state(), GetParam());
    ASSERT_TRUE(dialog->holdsDevice());
    host.pressEnter();
    host.pressEscape();
    host.pressCloseBox();
    EXPECT_FALSE(host.ended());
    EXPECT_EQ(dialog->state(), GetParam());
    // No busy state ends the run, so the companion software is not restarted.
    EXPECT_NE(companion.calls.back(), "RestartCompanionSoftware");
}

INSTANTIATE_TEST_SUITE_P(BusyStates, CloseTest, ::testing::Values(3, 4, 6, 8));

TEST_F(DialogTest, CloseButtonInFinalStateRestartsCompanionAndEnds) {
    start();
    plug(appMouse("127.1.7").device);
    ASSERT_TRUE(host.pressButton(r88app::IDC_CLOSE));
    EXPECT_TRUE(host.ended());
    EXPECT_EQ(companion.calls.back(), "RestartCompanionSoftware");
}

class UnplugInFinalStateTest : public DialogTest, public ::testing::WithParamInterface<int> {};

TEST_P(UnplugInFinalStateTest, ReplugRunsVersionCheckAgain) {
    start();
    if (GetParam() == 10) {
        AppMouse mouse = appMouse("127.1.7");
        plug(mouse.device);
        ASSERT_EQ(dialog->state(), 10);
        unplug(mouse.device);
    } else {
        AppMouse mouse = appMouse("127.1.6");
        plug(mouse.device);
        host.pressButton(r88app::IDC_START);
        unplug(mouse.device);
        auto dfu = std::make_shared<FakeDfu>();
        dfu->statusFor = [](unsigned n) { return n == kPackets ? 2 : 1; };
        auto boot = bootloader(dfu);
        plug(boot);
        unplug(boot);
        AppMouse updated = appMouse("127.1.7");
        plug(updated.device);
        ASSERT_EQ(dialog->state(), 9);
        unplug(updated.device);
    }
    EXPECT_EQ(dialog->state(), 0);
    EXPECT_FALSE(dialog->holdsDevice());
    // The outcome stands although the mouse left: the run ends with it.
    EXPECT_EQ(dialog->outcomeState(), GetParam());
    // The outcome survives the unplug, so the exit status still says updated or up to date.
    EXPECT_EQ(r88app::ExitStatusFor(dialog->outcomeState(), dialog->retryCount()), r88app::kExitUpdatedOrUpToDate);
    auto again = std::make_shared<FakeFirmwareInfo>("127.1.6");
    auto device = std::make_shared<FakeDevice>(devio::kTargetApplicationPid);
    device->add(std::make_shared<FakeDfuControl>());
    device->add(again);
    device->add(std::make_shared<FakeProfiles>());
    plug(device);
    // The firmware version of the new arrival is read exactly once, and the update is offered
    // again.
    EXPECT_EQ(again->calls, 1);
    EXPECT_EQ(dialog->state(), 2);
}

INSTANTIATE_TEST_SUITE_P(FinalStates, UnplugInFinalStateTest, ::testing::Values(9, 10));

TEST_F(DialogTest, SecondMouseIsIgnoredAndItsRemovalDoesNotDropTheHeldOne) {
    start();
    AppMouse first = appMouse("127.1.6");
    AppMouse second = appMouse("127.1.6");
    plug(first.device);
    plug(second.device);
    // Removing the ignored second mouse must not release the first one held.
    unplug(second.device);
    EXPECT_TRUE(dialog->holdsDevice());
    EXPECT_EQ(dialog->state(), 2);
}

TEST_F(DialogTest, RunLoopEventFromAnotherThreadOnlyPostsAMessage) {
    start();
    // join makes sure the arrival has been posted before the checks; the dialog changes only when
    // the host pumps.
    std::thread([&] { manager->arrive(appMouse("127.1.6").device); }).join();
    EXPECT_EQ(dialog->state(), 0);
    EXPECT_EQ(manager->queued(), 1u);
    host.pump();
    EXPECT_EQ(dialog->state(), 2);
}

// ---- the typed channel a front end reads ----

// The events other than progress, one short line each.
std::vector<std::string> told(const std::vector<r88app::DialogEvent>& events) {
    std::vector<std::string> lines;
    for (const r88app::DialogEvent& event : events) {
        // The DialogAdvice and DialogProgress events produce no line, so tail checks see status,
        // state, outcome and countdown without the advice between them.
        if (const auto* e = std::get_if<r88app::DialogTexts>(&event)) lines.push_back("texts " + e->title);
        if (const auto* e = std::get_if<r88app::DialogStateChanged>(&event)) {
            // An empty firmware string leaves a trailing space, as in "state 0 ".
            lines.push_back("state " + std::to_string(e->state) + " " + e->mouseFirmware);
        }
        if (const auto* e = std::get_if<r88app::DialogStatus>(&event)) lines.push_back("status " + std::to_string(e->stringId));
        if (const auto* e = std::get_if<r88app::DialogRestartPhase>(&event)) {
            lines.push_back(e->phase == r88app::DialogRestartPhase::IntoBootloader ? "restart bootloader"
                                                                                   : "restart firmware");
        }
        if (const auto* e = std::get_if<r88app::DialogTransferStarted>(&event)) {
            lines.push_back("transfer " + std::to_string(e->number));
        }
        if (const auto* e = std::get_if<r88app::DialogCountdown>(&event)) {
            lines.push_back("countdown " + std::to_string(e->secondsLeft));
        }
        if (const auto* e = std::get_if<r88app::DialogOutcome>(&event)) lines.push_back("outcome " + std::to_string(e->state));
    }
    return lines;
}

std::vector<r88app::DialogProgress> progressOf(const std::vector<r88app::DialogEvent>& events) {
    std::vector<r88app::DialogProgress> progress;
    for (const r88app::DialogEvent& event : events) {
        if (const auto* e = std::get_if<r88app::DialogProgress>(&event)) progress.push_back(*e);
    }
    return progress;
}

// An update with one error status, as a front end hears it: the texts once,
// each state, the status ids, the second transfer numbered, both restarts,
// one outcome; the bytes sent climb within a transfer and end at the total.
TEST_F(DialogTest, TheChannelTellsAnUpdateWithARetry) {
    AppMouse mouse = pressStartOn(appMouse("127.1.6"));
    unplug(mouse.device);
    auto dfu = std::make_shared<FakeDfu>();
    // Packet 3 of the first attempt gets error 7, so a second transfer starts 2000 ms later and
    // then runs to the final status 2.
    dfu->statusFor = [&](unsigned n) { return n == 3 && dfu->startPackets.size() == 1 ? 7 : (n == kPackets ? 2 : 1); };
    auto boot = bootloader(dfu);
    plug(boot);
    host.advance(2000);
    ASSERT_EQ(dialog->state(), 6);
    unplug(boot);
    plug(appMouse("127.1.7").device);
    ASSERT_EQ(dialog->state(), 9);

    const std::string title = str(r88app::IDS_TITLE);
    EXPECT_EQ(told(host.events()), (std::vector<std::string>{
                                       "texts " + title, "status 1034", "state 0 ",                    //
                                       "status 1038", "state 2 127.1.6",                              // offered
                                       "status 1037", "state 3 127.1.6", "restart bootloader",        // Start
                                       "transfer 1", "status 1029", "state 4 127.1.6",                // bootloader
                                       "transfer 2", "status 1029", "state 4 127.1.6",                // the retry
                                       "state 6 127.1.6", "restart firmware",                         // last packet
                                       "state 8 127.1.7", "status 1030", "state 9 127.1.7", "outcome 9"}));
    const std::vector<r88app::DialogProgress> progress = progressOf(host.events());
    ASSERT_FALSE(progress.empty());
    std::size_t previous = 0;
    for (const r88app::DialogProgress& p : progress) {
        EXPECT_EQ(p.total, kImageSize);
        EXPECT_LE(p.done, p.total);
        // Only a nonzero done is compared, so a retry must report 0 before its transfer climbs
        // again.
        if (p.done != 0) {
            EXPECT_GE(p.done, previous);
        }
        previous = p.done;
    }
    EXPECT_EQ(progress.back().done, kImageSize);
}

// A failure counts down to the quit, and the text of a refused mouse is the
// updater's own (id 0).
TEST_F(DialogTest, TheChannelTellsTheCountdownAndTextsOfItsOwn) {
    FakeAccessProblems problems;
    access = &problems;
    auto dfu = std::make_shared<FakeDfu>();
    dfu->startStatus = 5;
    start();
    problems.block("/dev/hidraw3");
    host.pump();
    const auto statusZero = std::find_if(host.events().begin(), host.events().end(), [](const r88app::DialogEvent& e) {
        const auto* status = std::get_if<r88app::DialogStatus>(&e);
        // Id 0 marks a status text the updater builds itself, such as the access advice.
        return status != nullptr && status->stringId == 0;
    });
    ASSERT_NE(statusZero, host.events().end());
    EXPECT_EQ(std::get<r88app::DialogStatus>(*statusZero).text, "install the rule");

    plug(bootloader(dfu));
    // 3 × 2000 ms for the three refused attempts plus 10 × 1000 ms of countdown = 16000 ms to the
    // quit.
    host.advance(3 * 2000 + 10 * 1000);
    ASSERT_TRUE(host.quitPosted());
    std::vector<std::string> tail = told(host.events());
    ASSERT_GE(tail.size(), 14u);
    // Only the last 14 lines are kept: the failure, its outcome and the countdown from 10 to 0.
    tail.erase(tail.begin(), tail.end() - 14);
    EXPECT_EQ(tail, (std::vector<std::string>{"status 1036", "state 11 ", "outcome 11", "countdown 10", "countdown 9",
                                              "countdown 8", "countdown 7", "countdown 6", "countdown 5", "countdown 4",
                                              "countdown 3", "countdown 2", "countdown 1", "countdown 0"}));
    // problems lives in the test body and is destroyed before the fixture's dialog, so the dialog
    // goes first to drop its listener.
    dialog.reset();  // before the access watcher it listens to goes
}

// ---- the restart after the last packet ----

class RestartWatchdogTest : public DialogTest {
protected:
    // Start pressed, the image sent and verified: state 6, the bootloader asked to restart.
    void transferAll() {
        AppMouse mouse = pressStartOn(appMouse("127.1.6"));
        unplug(mouse.device);
        // Status 2 on the last packet moves to state 6 and requests the restart after the
        // transfer.
        dfu->statusFor = [](unsigned n) { return n == kPackets ? 2 : 1; };
        plug(boot);
        ASSERT_EQ(dialog->state(), 6);
        ASSERT_EQ(host.timerPeriod(r88app::kRestartWatchdogTimer), r88app::kRestartWatchdogMs);
    }
    std::shared_ptr<FakeDfu> dfu = std::make_shared<FakeDfu>();
    // Declared after dfu, since members are built in declaration order and boot is built from it.
    std::shared_ptr<FakeDevice> boot = bootloader(dfu);
};

// A mouse that never comes back in application mode ends the run in the
// failure state with a line that says what to do, instead of waiting for ever.
TEST_F(RestartWatchdogTest, AMouseThatNeverComesBackEndsInFailure) {
    transferAll();
    // One millisecond short of the watchdog the dialog still waits in state 6; the next
    // millisecond fails the run.
    host.advance(r88app::kRestartWatchdogMs - 1);
    EXPECT_EQ(dialog->state(), 6);
    host.advance(1);
    EXPECT_EQ(dialog->state(), 11);
    EXPECT_EQ(dialog->failureReason(), "restart-timeout");
    EXPECT_EQ(status(), str(1036));
    const std::vector<std::string> said = told(host.events());
    EXPECT_EQ(std::vector<std::string>(said.end() - 4, said.end()),
              (std::vector<std::string>{"status 1036", "state 11 127.1.6", "outcome 11", "countdown 10"}));
    // The advice sits just before the countdown start, as in the restart-refused test.
    const auto* advice = std::get_if<r88app::DialogAdvice>(&host.events()[host.events().size() - 2]);
    ASSERT_NE(advice, nullptr);
    EXPECT_EQ(advice->text, r88app::kAdviceMouseNotBack);
    EXPECT_NE(trace().find("the mouse did not come back within 30000 ms of its restart"), std::string::npos);
    host.advance(10 * 1000);
    EXPECT_TRUE(host.quitPosted());
}

TEST_F(RestartWatchdogTest, AMouseBackInTimeSucceedsAndTheWatchdogIsGone) {
    transferAll();
    unplug(boot);
    host.advance(r88app::kRestartWatchdogMs - 1);
    plug(appMouse("127.1.7").device);
    EXPECT_EQ(dialog->state(), 9);
    EXPECT_FALSE(host.timerRunning(r88app::kRestartWatchdogTimer));
    // Another full watchdog period passes in state 9 with no failure reason, showing the timer
    // really stopped.
    host.advance(r88app::kRestartWatchdogMs);
    EXPECT_EQ(dialog->state(), 9);
    EXPECT_EQ(dialog->failureReason(), "");
}

// After the third failed attempt nothing retries: the line beneath the
// status says so and what to do, and the outcome names the failure.
TEST_F(DialogTest, TheFinalFailureSaysNothingWillRetry) {
    auto dfu = std::make_shared<FakeDfu>();
    dfu->startStatus = 5;
    start();
    plug(bootloader(dfu));
    host.advance(3 * 2000);
    ASSERT_EQ(dialog->state(), 11);
    EXPECT_EQ(dialog->failureReason(), "transfer-failed");
    std::vector<std::string> advice;
    for (const r88app::DialogEvent& e : host.events()) {
        if (const auto* a = std::get_if<r88app::DialogAdvice>(&e)) advice.push_back(a->text);
    }
    // Exactly one advice event is sent in the whole run, and it is the one for the final failure.
    EXPECT_EQ(advice, std::vector<std::string>{r88app::kAdviceAfterFailure});
}

}  // namespace
}  // namespace r88test
