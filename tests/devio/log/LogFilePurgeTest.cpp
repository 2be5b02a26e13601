/*
 * Exercises LogFilePurge, which scans a folder for one program's log files, deletes some of them,
 * and reports each decision through a callback taking a level and a text. Each test builds files
 * in a TempFolder and sets each file's write time back by whole days from one shared instant, then
 * checks which names survive run. Age is counted from the newest matching file, an optional size
 * cap bounds the young files, and matches decides by name alone which files are the program's own.
 */
#include "tests/support/TempFolder.h"
#include "devio/log/LogFilePurge.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace devio::test {
namespace {

namespace fs = std::filesystem;

// One file to create: its name, how many days its write time is set back, and whether run must
// leave it in place.
struct PurgeFile {
    const char* name;
    int daysOld;
    bool kept;
};

// Measured from the newest own file, the 6-day file stays while the 7- and 8-day files go, so the
// cut falls at seven days inclusive; other programs', other namespaces' and unmatched names
// survive even at 30 days.
TEST(LogFilePurgeTest, DeletesOwnFilesAWeekOlderThanTheNewest) {
    TempFolder folder;
    const PurgeFile files[] = {
        {"xlog_20240310_120000_300_prog_devio.dblog", 0, true},   // the newest: reference
        {"xlog_20240304_120000_200_prog_devio.dblog", 6, true},
        {"xlog_20240303_130000_150_prog_devio.dblog", 7, false},
        {"xlog_20240302_120000_100_prog_devio.dblog", 8, false},
        {"xlog_20240101_120000_90_other_devio.dblog", 30, true},   // another program
        {"xlog_20240101_120000_91_xprog_devio.dblog", 30, true},   // a name that only ends alike
        {"xlog_20240101_120000_92_prog_other.dblog", 30, true},    // another namespace
        {"notes_prog_devio.dblog", 30, true},
    };
    const auto now = fs::file_time_type::clock::now();
    for (const auto& file : files) {
        const fs::path path = folder.path() / file.name;
        std::ofstream(path) << "x";
        // Ages come from these write times: the 7-day file's name is only 6 days 23 hours older
        // than the newest's, yet it is reported as 7 days old and purged.
        fs::last_write_time(path, now - std::chrono::hours(24 * file.daysOld));
    }
    // A link that matches the pattern is neither followed nor deleted.
    TempFolder outside;
    const fs::path target = outside.path() / "target";
    std::ofstream(target) << "keep";
    fs::last_write_time(target, now - std::chrono::hours(24 * 40));
    fs::create_symlink(target, folder.path() / "xlog_20240101_000000_1_prog_devio.dblog");

    std::vector<std::string> lines;
    // The folder goes in with its trailing slash, and the reported paths are that string with the
    // file name appended, as base below shows.
    LogFilePurge::run(folder.str() + "/", "prog", "devio", [&](unsigned level, const char* text) {
        lines.push_back(std::to_string(level) + " " + text);
    });

    for (const auto& file : files) {
        EXPECT_EQ(fs::exists(folder.path() / file.name), file.kept) << file.name;
    }
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(fs::is_symlink(folder.path() / "xlog_20240101_000000_1_prog_devio.dblog"));
    const std::string base = folder.str() + "/";
    // Only the four own regular files produce lines, all at level 4; the link and the unmatched
    // names produce none.
    const std::vector<std::string> expected = {
        "4 Purging 8 day old log file " + base + "xlog_20240302_120000_100_prog_devio.dblog",
        "4 Purging 7 day old log file " + base + "xlog_20240303_130000_150_prog_devio.dblog",
        "4 Keeping 6 day old log file " + base + "xlog_20240304_120000_200_prog_devio.dblog",
        "4 Keeping 0 day old log file " + base + "xlog_20240310_120000_300_prog_devio.dblog",
    };
    // Both lists are sorted because the order in which run visits the folder is not fixed.
    std::vector<std::string> sorted = lines;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(sorted, sortedExpected);
}

// Within the week, the oldest files go once together they pass the size
// cap; the newest (the one being written) always stays.
TEST(LogFilePurgeTest, KeepsTheNewestFilesWithinTheSizeCap) {
    // The cap is 250 bytes: the newest file's 400 bytes pass it alone, yet that file stays and
    // both older 100-byte files go; the 900-byte file of another program does not count toward the
    // total.
    TempFolder folder;
    const struct {
        const char* name;
        int daysOld;
        std::size_t bytes;
        bool kept;
    } files[] = {
        {"xlog_20240310_120000_300_prog_devio.dblog", 0, 400, true},  // the newest, alone above the cap
        {"xlog_20240309_120000_200_prog_devio.dblog", 1, 100, false},
        {"xlog_20240308_120000_100_prog_devio.dblog", 2, 100, false},
        {"xlog_20240101_120000_90_other_devio.dblog", 2, 900, true},  // another program's
    };
    const auto now = fs::file_time_type::clock::now();
    for (const auto& file : files) {
        const fs::path path = folder.path() / file.name;
        std::ofstream(path) << std::string(file.bytes, 'x');
        fs::last_write_time(path, now - std::chrono::hours(24 * file.daysOld));
    }
    LogFilePurge::run(folder.str() + "/", "prog", "devio", [](unsigned, const char*) {}, 250);
    for (const auto& file : files) EXPECT_EQ(fs::exists(folder.path() / file.name), file.kept) << file.name;

    // Below the cap nothing young goes.
    TempFolder roomy;
    // Three 100-byte files total exactly the cap of 300 and all stay, so reaching the cap is not
    // passing it.
    for (int day = 0; day < 3; ++day) {
        const fs::path path = roomy.path() / ("xlog_2024031" + std::to_string(day) + "_120000_1_prog_devio.dblog");
        std::ofstream(path) << std::string(100, 'x');
        fs::last_write_time(path, now - std::chrono::hours(24 * day));
    }
    LogFilePurge::run(roomy.str() + "/", "prog", "devio", [](unsigned, const char*) {}, 300);
    EXPECT_EQ(std::distance(fs::directory_iterator(roomy.path()), fs::directory_iterator()), 3);
}

struct MatchCase {
    const char* name;
    bool matches;
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class LogFilePurgeMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(LogFilePurgeMatch, Pattern) {
    EXPECT_EQ(LogFilePurge::matches(GetParam().name, "prog", "devio"), GetParam().matches);
}

// The prefix is case-sensitive, the part between it and the program may be empty but the
// underscore before the program is required, and the suffix must end the name.
INSTANTIATE_TEST_SUITE_P(Cases, LogFilePurgeMatch,
                         ::testing::Values(MatchCase{"xlog_1_2_prog_devio.dblog", true},
                                           MatchCase{"xlog__prog_devio.dblog", true},
                                           MatchCase{"xlog_prog_devio.dblog", false},
                                           MatchCase{"xlog_1_prog_devio.dblog.bak", false},
                                           MatchCase{"xlog_1_myprog_devio.dblog", false},
                                           MatchCase{"XLOG_1_prog_devio.dblog", false}));

}  // namespace
}  // namespace devio::test
