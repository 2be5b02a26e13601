// Record and replay at the host seam, through the whole updater: a run on the
// simulated mouse recorded with --hid-trace and played back with --replay
// ends the same way, says the same and sends the same reports; a recording
// that answers differently stops the replay with one clear line; the
// recordings checked in under tests/recordings keep replaying to their ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "sim/TavroReplayVariance.h"
#include "tests/support/HidTraceFile.h"
#include "tests/support/UpdaterProcess.h"

namespace r88test {
namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::vector<TracedReport> writes(const HidTraceFile& trace) {
    std::vector<TracedReport> out;
    for (const TracedReport& r : trace.reports()) {
        if (r.write) out.push_back(r);
    }
    return out;
}

class ReplayRun {
public:
    CapturedRunResult record(const std::string& scenario) {
        const std::string simulate = scenario.empty() ? "--simulate" : "--simulate=" + scenario;
        return updater.run({simulate, "--console", "--yes", "--wait", "60", "--hid-trace", recording()});
    }
    CapturedRunResult replay(const std::string& file, const std::string& speed = "asap") {
        return updater.run({"--replay", file, "--replay-speed=" + speed, "--console", "--yes", "--wait", "60",
                            "--hid-trace", rerecording()});
    }
    std::string recording() const { return updater.path("recording.txt"); }
    std::string rerecording() const { return updater.path("replayed.txt"); }
    std::string path(const std::string& name) const { return updater.path(name); }

private:
    UpdaterProcess updater;
};

struct RoundTripCase {
    const char* name;
    std::string scenario;
    int exitStatus;
};

class ReplayRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(ReplayRoundTrip, ReplayEndsLikeTheRecordedRunAndSendsTheSameReports) {
    ReplayRun run;
    const CapturedRunResult recorded = run.record(GetParam().scenario);
    ASSERT_FALSE(recorded.timedOut);
    ASSERT_EQ(recorded.exitStatus, GetParam().exitStatus) << recorded.out;
    const CapturedRunResult replayed = run.replay(run.recording());
    ASSERT_FALSE(replayed.timedOut);

    EXPECT_EQ(replayed.exitStatus, recorded.exitStatus) << replayed.err.substr(0, 3000);
    EXPECT_EQ(replayed.out, recorded.out) << "the dialog went through the same states and texts";
    EXPECT_EQ(replayed.err.find("replay:"), std::string::npos) << replayed.err.substr(0, 3000);

    HidTraceFile original;
    HidTraceFile again;
    ASSERT_EQ(original.load(run.recording()), "");
    ASSERT_EQ(again.load(run.rerecording()), "");
    const auto sent = writes(original);
    const auto resent = writes(again);
    ASSERT_EQ(resent.size(), sent.size());
    // Equal but for the software id and ping payload the program draws anew each run.
    sim::TavroReplayVariance variance;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        ASSERT_EQ(resent[i].path, sent[i].path) << "write " << i + 1;
        ASSERT_TRUE(variance.matches(sent[i].bytes, resent[i].bytes))
            << "write " << i + 1 << ": " << sent[i].hex() << " / " << resent[i].hex();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, ReplayRoundTrip,
    ::testing::Values(RoundTripCase{"WholeUpdate", "", 0},
                      RoundTripCase{"ErrorStatusThreeTimes", "error-packet=5,error-times=3,refuse-restart=1", 1},
                      RoundTripCase{"UnplugMidTransferAndBack", "unplug-at=40,replug-ms=100", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The answer to "which index has feature 0x0003" moves by one: the program
// then asks that other index, which the recording never saw.
std::string withOneAlteredAnswer(const std::string& trace) {
    const std::regex request(R"(^\S+ write h\d+ ok 10 ff 00 0[0-9a-f] 00 03 00$)");
    std::vector<std::string> all = lines(trace);
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
        if (!std::regex_match(all[i], request)) continue;
        std::vector<std::string> words;
        std::istringstream in(all[i + 1]);
        for (std::string w; in >> w;) words.push_back(w);
        if (words.size() < 8 || words[1] != "read") return {};
        words[7] = words[7] == "02" ? "03" : "02";  // byte 4: the feature index
        std::string changed;
        for (const auto& w : words) changed += (changed.empty() ? "" : " ") + w;
        all[i + 1] = changed;
        std::string out;
        for (const auto& l : all) out += l + "\n";
        return out;
    }
    return {};
}

TEST(ReplayMismatch, AlteredAnswerEndsTheRunWithOneLineShowingBothWrites) {
    ReplayRun run;
    ASSERT_EQ(run.record("").exitStatus, 0);
    const std::string altered = withOneAlteredAnswer(HidTraceFile::read(run.recording()));
    ASSERT_FALSE(altered.empty()) << "the recording has no answer to alter";
    const std::string file = run.path("altered.txt");
    std::ofstream(file) << altered;

    const CapturedRunResult replayed = run.replay(file);
    ASSERT_FALSE(replayed.timedOut);
    EXPECT_NE(replayed.exitStatus, 0);
    const std::regex mismatch(
        R"(r88vanta-update: replay: write \d+ does not match the recording \(line \d+\): expected to \S+: 10 ff 02 [0-9a-f ]+; got to \S+: 1[01] ff [0-9a-f ]+)");
    std::size_t found = 0;
    for (const std::string& line : lines(replayed.err)) found += std::regex_match(line, mismatch);
    EXPECT_EQ(found, 1u) << replayed.err.substr(replayed.err.size() > 3000 ? replayed.err.size() - 3000 : 0);
}

// One packet of the image, well into the transfer, is recorded with its last byte changed.
std::string withOneAlteredPacket(const std::string& trace) {
    const std::regex write(R"(^\S+ write h\d+ ok .* ([0-9a-f]{2})$)");
    std::vector<std::string> all = lines(trace);
    std::size_t seen = 0;
    for (std::string& line : all) {
        std::smatch last;
        if (!std::regex_match(line, last, write) || ++seen != 1000) continue;
        line.replace(static_cast<std::size_t>(last.position(1)), 2, last.str(1) == "00" ? "01" : "00");
        std::string out;
        for (const auto& l : all) out += l + "\n";
        return out;
    }
    return {};
}

// A write that leaves the recording during the transfer ends the run then
// and there with exit 1: the stop that waits for a transfer's outcome does
// not apply, since nothing can answer any more.
TEST(ReplayMismatch, DuringTheTransferTheRunEndsAtOnce) {
    ReplayRun run;
    ASSERT_EQ(run.record("").exitStatus, 0);
    const std::string altered = withOneAlteredPacket(HidTraceFile::read(run.recording()));
    ASSERT_FALSE(altered.empty()) << "the recording has too few writes";
    const std::string file = run.path("altered.txt");
    std::ofstream(file) << altered;

    const CapturedRunResult replayed = run.replay(file);
    ASSERT_FALSE(replayed.timedOut);
    EXPECT_EQ(replayed.exitStatus, 1) << replayed.err.substr(0, 3000);
    EXPECT_NE(replayed.err.find("does not match the recording"), std::string::npos);
    EXPECT_EQ(replayed.err.find("(--wait)"), std::string::npos) << "ended by the mismatch, not by --wait";
    EXPECT_EQ(replayed.err.find("stopping once the update has an outcome"), std::string::npos);
}

// Recordings that stop before the run they recorded had an outcome: a
// bootloader whose read says it is gone with no removal after it, and a
// machine with no mouse at all. Nothing more can come, so the replay ends the
// run (exit 3) with one line, instead of waiting for a device for ever.
std::string bootloaderGoneWithoutRemoval(const std::string& trace) {
    // Any software id: each recording draws its own.
    const std::regex firstBootloaderWrite(R"(^(\S+) write (h\d+) ok 10 ff 00 1[0-9a-f] 00 00 00$)");
    std::string out;
    bool inBootloader = false;
    for (const std::string& line : lines(trace)) {
        if (line.find("pid_0002") != std::string::npos) inBootloader = true;
        out += line + "\n";
        std::smatch write;
        if (inBootloader && std::regex_match(line, write, firstBootloaderWrite)) {
            return out + write.str(1) + " read " + write.str(2) + " gone/19\n";
        }
    }
    return {};
}

struct EndingCase {
    const char* name;
    std::string (*make)(const std::string& wholeUpdate);
};

class RecordingEndsFirst : public ::testing::TestWithParam<EndingCase> {};

TEST_P(RecordingEndsFirst, TheReplayEndsTheRunWithOneLine) {
    ReplayRun run;
    const std::string whole =
        HidTraceFile::read(std::string(R88_RECORDINGS_DIR) + "/update-127.1.6-to-127.1.7.hidtrace");
    const std::string cut = GetParam().make(whole);
    ASSERT_FALSE(cut.empty()) << "the recording has no such place";
    const std::string file = run.path("cut.txt");
    std::ofstream(file) << cut;

    const CapturedRunResult replayed = run.replay(file);
    ASSERT_FALSE(replayed.timedOut);
    EXPECT_EQ(replayed.exitStatus, 3) << replayed.err.substr(0, 3000);
    const std::regex ended(R"(r88vanta-update: replay: the recording ends at its line \d+ and the run has no outcome by then; ending it)");
    std::size_t found = 0;
    for (const std::string& line : lines(replayed.err)) found += std::regex_match(line, ended);
    EXPECT_EQ(found, 1u) << replayed.err.substr(0, 3000);
    EXPECT_EQ(replayed.err.find("(--wait)"), std::string::npos) << "ended by the replay, not by --wait";
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, RecordingEndsFirst,
    ::testing::Values(EndingCase{"BootloaderGoneWithoutRemoval", bootloaderGoneWithoutRemoval},
                      EndingCase{"NoMouseAtAll",
                                 [](const std::string&) -> std::string {
                                     return "r88-hid-trace 1\n0.000100 monitor ok\n0.000200 enumerate ok\n";
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

struct RecordingCase {
    const char* file;
    int exitStatus;
    const char* lastLine;  // the last status text
    const char* speed;
    const char* advice = nullptr;  // our line beneath it, if any
};

// The updater's line under a failure, as a user reads it.
constexpr const char* kNothingRetries =
    "Nothing will retry by itself: unplug the mouse, plug it in again and run the updater again (-v shows the details).";

class CheckedInRecording : public ::testing::TestWithParam<RecordingCase> {};

TEST_P(CheckedInRecording, ReplaysToItsRecordedEnd) {
    ReplayRun run;
    const std::string file = std::string(R88_RECORDINGS_DIR) + "/" + GetParam().file;
    const CapturedRunResult replayed = run.replay(file, GetParam().speed);
    ASSERT_FALSE(replayed.timedOut);
    EXPECT_EQ(replayed.exitStatus, GetParam().exitStatus) << replayed.err.substr(0, 3000);
    const auto shown = lines(replayed.out);
    const bool advised = GetParam().advice != nullptr;
    ASSERT_GE(shown.size(), advised ? 2u : 1u);
    EXPECT_EQ(shown[shown.size() - (advised ? 2 : 1)], GetParam().lastLine);
    if (advised) {
        EXPECT_EQ(shown.back(), GetParam().advice);
    }
    EXPECT_EQ(replayed.err.find("replay:"), std::string::npos) << "every recorded write was made, none other";
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, CheckedInRecording,
    ::testing::Values(
        RecordingCase{"update-127.1.6-to-127.1.7.hidtrace", 0, "You have successfully updated the firmware", "asap"},
        RecordingCase{"bootloader-error-status.hidtrace", 1, "The firmware updated failed. Please wait 10 seconds for the application to retry.",
                      "asap", kNothingRetries},
        RecordingCase{"bootloader-error-status.hidtrace", 1, "The firmware updated failed. Please wait 10 seconds for the application to retry.",
                      "recorded", kNothingRetries},
        RecordingCase{"unplug-mid-transfer.hidtrace", 0, "You have successfully updated the firmware", "asap"},
        // Taken through the kernel's hidraw in the test VM (tests/e2e/vm/record-update.sh).
        RecordingCase{"vm-hidraw-update-127.1.6-to-127.1.7.hidtrace", 0, "You have successfully updated the firmware",
                      "asap"},
        // Taken by the Windows build under Wine (its simulated mouse): a trace replays on either system.
        RecordingCase{"windows-update-127.1.6-to-127.1.7.hidtrace", 0, "You have successfully updated the firmware",
                      "asap"}),
    [](const auto& info) {
        std::string name = info.param.file;
        name = name.substr(0, name.find('.'));
        std::replace(name.begin(), name.end(), '-', '_');
        return name + "_" + info.param.speed;
    });

}  // namespace
}  // namespace r88test
