// Portable pieces the front ends share: the auto-pilot's decisions, dialog
// units, and the compiled-in resource table.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/CR88VANTA_DFUDlg.h"
#include "app/DialogTemplate.h"
#include "app/FirmwareImages.h"
#include "app/resources/EmbeddedResourceTable.h"
#include "app/ui/AutoPilot.h"
#include "app/ui/DialogUnits.h"
#include "app/ui/SilentMouse.h"

namespace r88test {
namespace {

using namespace std::chrono_literals;
using r88app::AutoPilot;
using Action = AutoPilot::Action;

TEST(AutoPilot, DecidesByStateAndSettings) {
    struct Case {
        bool pressStart;
        bool closeWhenDone;
        int state;
        int lastOutcome;
        Action expected;
    };
    constexpr int kNone = r88app::WaitingForDevice;
    const Case cases[] = {
        {true, true, r88app::ReadyToUpdate, kNone, Action::PressStart},
        {false, true, r88app::ReadyToUpdate, kNone, Action::None},
        {true, true, r88app::Succeeded, r88app::Succeeded, Action::Close},
        {true, true, r88app::UpToDate, r88app::UpToDate, Action::Close},
        {true, false, r88app::Succeeded, r88app::Succeeded, Action::None},
        {true, true, r88app::Failed, r88app::Failed, Action::None},  // quits by itself after its countdown
        {true, true, r88app::WaitingForDevice, kNone, Action::None},
        {true, true, r88app::Transferring, kNone, Action::None},
        // The updated mouse left before Close was pressed: the dialog waits
        // for a mouse again with nothing to press, and an unattended run ends.
        {true, true, r88app::WaitingForDevice, r88app::Succeeded, Action::Leave},
        {true, true, r88app::WaitingForDevice, r88app::UpToDate, Action::Leave},
        {true, false, r88app::WaitingForDevice, r88app::Succeeded, Action::None},
        {true, true, r88app::WaitingForDevice, r88app::Failed, Action::None},
        // Another mouse came and is offered: it is updated as any other.
        {true, true, r88app::ReadyToUpdate, r88app::Succeeded, Action::PressStart},
    };
    for (const Case& c : cases) {
        const AutoPilot pilot({c.pressStart, c.closeWhenDone, std::nullopt});
        EXPECT_EQ(pilot.decide(c.state, c.lastOutcome), c.expected)
            << "state " << c.state << " last outcome " << c.lastOutcome << " start " << c.pressStart << " close "
            << c.closeWhenDone;
    }
}

// A silent mouse is told once per silence, after a few seconds of it (fewer
// on a sped-up simulation), and not while nothing is being read.
TEST(SilentMouse, IsToldOncePerSilenceAfterAFewSeconds) {
    using r88app::SilentMouse;
    const auto t0 = std::chrono::steady_clock::time_point(1h);
    SilentMouse silent;
    EXPECT_FALSE(silent.sayNow(std::nullopt, t0 + 1h));
    EXPECT_FALSE(silent.sayNow(t0, t0 + 4900ms));
    EXPECT_TRUE(silent.sayNow(t0, t0 + 5s));
    EXPECT_FALSE(silent.sayNow(t0, t0 + 20s)) << "once per silence";
    EXPECT_FALSE(silent.sayNow(t0 + 30s, t0 + 34s));
    EXPECT_TRUE(silent.sayNow(t0 + 30s, t0 + 35s)) << "a later silence is told again";

    SilentMouse faster(20.0);
    EXPECT_FALSE(faster.sayNow(t0, t0 + 200ms));
    EXPECT_TRUE(faster.sayNow(t0, t0 + 250ms));
}

// An updated mouse that came back but does not answer holds the dialog in
// its reads, where the restart watchdog cannot fire: the reads are ended once
// the watchdog is due, and not while either phase is missing.
TEST(SilentMouse, ReadsOfAnUpdatedMouseEndWhenTheRestartWatchdogIsDue) {
    using r88app::SilentMouse;
    using Point = std::optional<std::chrono::steady_clock::time_point>;
    const auto t0 = std::chrono::steady_clock::time_point(1h);
    const struct {
        const char* label;
        double timeScale;
        Point imageIn;
        Point reading;
        std::chrono::steady_clock::time_point now;
        bool expected;
    } cases[] = {
        {"before the watchdog", 1.0, t0, t0 + 20s, t0 + 29s, false},
        {"at the watchdog", 1.0, t0, t0 + 20s, t0 + 30s, true},
        {"not waiting for a restart", 1.0, std::nullopt, t0, t0 + 1h, false},
        {"not reading: the watchdog fires by itself", 1.0, t0, std::nullopt, t0 + 1h, false},
        {"sped up, before", 20.0, t0, t0 + 1s, t0 + 1400ms, false},
        {"sped up, at", 20.0, t0, t0 + 1s, t0 + 1500ms, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SilentMouse(c.timeScale).outlastsRestart(c.imageIn, c.reading, c.now), c.expected) << c.label;
    }
}

TEST(AutoPilot, GivesUpOnlyWithoutAnOutcome) {
    const AutoPilot pilot({true, true, 30s});
    const auto start = std::chrono::steady_clock::time_point(1h);
    EXPECT_FALSE(pilot.shouldGiveUp(r88app::Transferring, start, start + 29s));
    EXPECT_TRUE(pilot.shouldGiveUp(r88app::Transferring, start, start + 30s));
    EXPECT_TRUE(pilot.shouldGiveUp(r88app::WaitingForDevice, start, start + 31s));
    for (int outcome : {r88app::Succeeded, r88app::UpToDate, r88app::Failed}) {
        EXPECT_FALSE(pilot.shouldGiveUp(outcome, start, start + 1h)) << outcome;
    }
    EXPECT_FALSE(AutoPilot({}).shouldGiveUp(r88app::Transferring, start, start + 24h));
    // The image is in: the restart is waited for, bounded by the dialog's restart watchdog.
    for (int restarting : {r88app::TransferComplete, r88app::Finishing}) {
        EXPECT_FALSE(pilot.shouldGiveUp(restarting, start, start + 1h)) << restarting;
    }
}

// One rule for stops in every front end.
TEST(AutoPilot, WhatAStopDoes) {
    using Kind = AutoPilot::StopKind;
    using Stop = AutoPilot::StopAction;
    struct Case {
        const char* name;
        int state;
        Kind kind;
        bool deferred;
        bool requestedBefore;
        Stop expected;
    };
    const Case cases[] = {
        {"before Start any stop ends the run", r88app::ReadyToUpdate, Kind::HangUp, false, false, Stop::Stop},
        {"after the outcome too", r88app::Succeeded, Kind::Request, true, true, Stop::Stop},
        {"a first SIGINT waits for the outcome", r88app::Transferring, Kind::Request, false, false, Stop::Defer},
        {"a second one stops the update", r88app::Transferring, Kind::Request, true, true, Stop::Force},
        {"a hang-up waits for the outcome", r88app::Transferring, Kind::HangUp, false, false, Stop::Defer},
        {"a second hang-up changes nothing", r88app::Transferring, Kind::HangUp, true, false, Stop::Ignore},
        {"nor after a SIGINT", r88app::EnteringBootloader, Kind::HangUp, true, true, Stop::Ignore},
        {"a SIGINT after a hang-up waits on", r88app::Transferring, Kind::Request, true, false, Stop::Ignore},
        {"the program's own stop does not wait", r88app::Transferring, Kind::Now, false, false, Stop::Force},
        {"while restarting too", r88app::TransferComplete, Kind::Request, true, true, Stop::Force},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AutoPilot::onStop(c.state, c.kind, c.deferred, c.requestedBefore), c.expected) << c.name;
    }
    EXPECT_TRUE(AutoPilot::leavesBootloader(r88app::Transferring));
    EXPECT_FALSE(AutoPilot::leavesBootloader(r88app::TransferComplete));
    // Asked to restart, the mouse may not have: nothing claims it is in its bootloader.
    EXPECT_FALSE(AutoPilot::leavesBootloader(r88app::EnteringBootloader));
    EXPECT_STREQ(AutoPilot::whatEndingLeaves(r88app::EnteringBootloader), AutoPilot::kMayBeInBootloader);
    EXPECT_STREQ(AutoPilot::whatEndingLeaves(r88app::Transferring), AutoPilot::kLeftInBootloader);
    EXPECT_EQ(AutoPilot::whatEndingLeaves(r88app::ReadyToUpdate), nullptr);
}

TEST(DialogUnits, ConvertWithTheFontsBaseUnits) {
    struct Case {
        int averageWidth, height;
        int units;
        int pixelsX, pixelsY;
    };
    const Case cases[] = {
        {6, 13, 401, 602, 652},  // the template's size with a common 8 pt font
        {7, 16, 4, 7, 8},
        {8, 16, 1, 2, 2},        // rounded to nearest
        {6, 13, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const r88app::DialogUnits units(c.averageWidth, c.height);
        EXPECT_EQ(units.toPixelsX(c.units), c.pixelsX) << c.units;
        EXPECT_EQ(units.toPixelsY(c.units), c.pixelsY) << c.units;
    }
    // The classic average: (advance of the 52 letters / 26 + 1) / 2.
    EXPECT_EQ(r88app::DialogUnits::averageWidthFromLetters(52 * 6), 6);
    EXPECT_EQ(r88app::DialogUnits::averageWidthFromLetters(52 * 6 + 20), 6);
    EXPECT_EQ(r88app::DialogUnits::averageWidthFromLetters(0), 1);

    const r88app::DialogUnits units(6, 13);
    const r88app::PixelRect status = units.toPixels(r88app::kDialogControls[3]);
    EXPECT_EQ(status, (r88app::PixelRect{24, 270, 554, 60}));
}

TEST(EmbeddedResources, ServeTheFirmwareImageOnly) {
    std::ifstream file(R88_FIRMWARE_IMAGE_PATH, std::ios::binary);
    ASSERT_TRUE(file) << R88_FIRMWARE_IMAGE_PATH;
    const std::vector<std::uint8_t> expected((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(expected.empty());

    const r88app::EmbeddedResourceTable table;
    const auto image = table.find(r88app::kFirmwareResourceType, r88app::kFirmwareResourceId);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), expected.begin(), expected.end()))
        << "embedded " << image.size() << " bytes, file " << expected.size();
    EXPECT_EQ(image.data(), table.find("FIRMWARE", 2000).data()) << "served in place, not copied";
    EXPECT_TRUE(table.find("FIRMWARE", 2001).empty());
    EXPECT_TRUE(table.find("firmware", 2000).empty());
    EXPECT_TRUE(table.find("RCDATA", 2000).empty());
}

}  // namespace
}  // namespace r88test
