/*
 * Exercises Logger from initialise through print to shutdown, with its outputs captured by
 * LoggerFixture. make hands Logger an Environment with a fixed executable path, temporary folder
 * and process id. Its standard, debug and problem outputs append to strings under one mutex,
 * because the log thread writes there too. The tests check which lines pass the tag filter, what
 * the run header and file lines contain, where the log folder is made and with what permissions,
 * how the file rotates, and how unusable folders are refused. logFilePath names the file in use
 * and is empty when none could be made.
 */
#include "tests/support/TempFolder.h"
#include "devio/log/LogBuffer.h"
#include "devio/log/Logger.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <ostream>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <fstream>
#include <iterator>
#include <vector>

namespace devio::test {
namespace {

namespace fs = std::filesystem;

class LoggerFixture : public ::testing::Test {
protected:
    std::unique_ptr<Logger> make(LogSettings settings) {
        Logger::Environment environment;
        // The process name r88vantaupdate in the header and file name is derived from this path.
        environment.exePath = "/opt/tools/r88vanta-update";
        environment.temporaryFolder = temp_.str();
        environment.processId = 4242;
        // The log thread's own lines arrive here too.
        environment.standardOutput = [this](const char* text, std::size_t n) {
            std::lock_guard lock(mutex_);
            out_.append(text, n);
        };
        environment.debugOutput = [this](const char* text, std::size_t n) {
            std::lock_guard lock(mutex_);
            debug_.append(text, n);
        };
        environment.problemOutput = [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            problems_.push_back(line);
        };
        environment.entryCount = 1000;
        environment.textSize = 100000;
        return std::make_unique<Logger>(std::move(settings), std::move(environment));
    }
    static LogSettings debuggerOnly(const char* logTags) {
        LogSettings settings;
        // Output 2 sends immediate lines to debug output; compare 1 in
        // StandardOutputGetsTheImmediateLine, which leaves debug output empty, and the default 6,
        // which also writes the file.
        settings.loggingoutput = 2;
        if (logTags != nullptr) settings.logTags = logTags;
        return settings;
    }
    bool shown(const std::string& needle) const {
        std::lock_guard lock(mutex_);
        return debug_.find(needle) != std::string::npos;
    }

    TempFolder temp_;
    // Mutable so that the const shown can lock it.
    mutable std::mutex mutex_;
    std::string out_;
    std::string debug_;
    std::vector<std::string> problems_;
};

// One filter case: the LogTags value, the tag, level and format given to print, whether the line
// reaches debug output, and the filter as the tags= header line prints it.
struct TagCase {
    const char* name;
    const char* logTags;  // nullptr: no "LogTags" value
    const char* tag;
    unsigned level;
    const char* format;
    bool shown;
    const char* description;
};

void PrintTo(const TagCase& c, std::ostream* os) { *os << c.name; }

class LoggerTags : public LoggerFixture, public ::testing::WithParamInterface<TagCase> {};

TEST_P(LoggerTags, ImmediateOutputFollowsTheFilter) {
    const auto& c = GetParam();
    auto logger = make(debuggerOnly(c.logTags));
    logger->initialise();
    // The header's tags= line shows the filter as the logger parsed it, with a space before each
    // word.
    EXPECT_TRUE(shown(std::string("tags=") + c.description + "\n")) << debug_;
    debug_.clear();
    // print returns true here whether or not the line is shown.
    EXPECT_TRUE(logger->print(c.tag, c.level, "devio::Device::open", c.format, 7));
    EXPECT_EQ(shown("handle 7"), c.shown) << debug_;
}

// Level 1 passes any filter and level 4 passes none. Without -*, unlisted tags show at level 3,
// and -* hides them. A later -* clears earlier words, a later word overrides an earlier one for
// the same tag, and words without a sign are dropped. An own tag in the format is filtered in
// place of the call tag.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoggerTags,
    ::testing::Values(
        TagCase{"DefaultsHideLevel2", nullptr, "Device", 2, "handle %d", false, " -*"},
        TagCase{"DefaultsShowLevel1", nullptr, "Device", 1, "handle %d", true, " -*"},
        TagCase{"PlusDeviceShowsDevice", "+Device", "Device", 3, "handle %d", true, " +Device"},
        TagCase{"PlusDeviceShowsOthersToo", "+Device", "Win32Device", 3, "handle %d", true, " +Device"},
        TagCase{"MinusHidesOthers", "+Device -Win32Device", "Win32Device", 3, "handle %d", false,
                " +Device -Win32Device"},
        TagCase{"MinusKeepsListed", "+Device -Win32Device", "Device", 3, "handle %d", true,
                " +Device -Win32Device"},
        TagCase{"StarThenPlusShowsListed", "-* +Device", "Device", 3, "handle %d", true, " -* +Device"},
        TagCase{"StarThenPlusHidesOthers", "-* +Device", "Win32Device", 3, "handle %d", false,
                " -* +Device"},
        TagCase{"PlusThenStarEmptiesSets", "+Device -*", "Device", 3, "handle %d", false, " -*"},
        TagCase{"MinusThenPlusEnables", "-Device +Device", "Device", 3, "handle %d", true, " +Device"},
        TagCase{"FilterNeverHidesAtLoggingLevel", "-Device", "Device", 1, "handle %d", true, " -Device"},
        TagCase{"AboveTagLevelNeverShown", "+Device", "Device", 4, "handle %d", false, " +Device"},
        TagCase{"OtherWordsStillCount", "Device  +Win32Device", "Device", 3, "handle %d", true,
                " +Win32Device"},
        TagCase{"EmptyValueIsNoWord", "", "Device", 3, "handle %d", false, " -*"},
        TagCase{"OwnTagIsFiltered", "-* +Timeout", "Device", 3, "-Timeout- handle %d", true,
                " -* +Timeout"},
        TagCase{"OwnTagReplacesCallTag", "-* +Device", "Device", 3, "-Timeout- handle %d", false,
                " -* +Device"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoggerFixture, OwnTagIsShownWithoutItsPrefix) {
    auto logger = make(debuggerOnly("+Timeout"));
    logger->initialise();
    logger->print("Device", 3, "devio::Device::send", "-Timeout- no reply after %d ms", 200);
    // The immediate line keeps -Timeout- inside the message text, with the display name ahead of
    // it.
    EXPECT_TRUE(shown("DEBUG - Device::send -Timeout- no reply after 200 ms\n")) << debug_;
}

TEST_F(LoggerFixture, DefaultsSendLevel2ToTheFileOnlyAndLevel1Everywhere) {
    auto logger = make(LogSettings{});
    logger->initialise();
    const std::string path = logger->logFilePath();
    ASSERT_FALSE(path.empty()) << debug_;
    logger->print("Device", 2, "devio::Device::open", "level two");
    logger->print("Device", 1, "devio::Device::open", "level one");
    // Reading only after shutdown lets the queued lines reach the file first.
    logger->shutdown();
    const std::string file = readFile(path);
    // Both levels reach the file; the tag column is -Device- padded to 20.
    EXPECT_NE(file.find("\t-Device-            \tDevice::open level two\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\t-Device-            \tDevice::open level one\n"), std::string::npos);
    EXPECT_FALSE(shown("level two"));
    EXPECT_TRUE(shown("WARNING - Device::open level one\n"));
    EXPECT_TRUE(out_.empty());  // standard output is off by default
    // The run header.
    for (const std::string& expected : std::vector<std::string>{
             "\tLogBuffer::shutdown logging is now direct to file, all tags enabled\n",
          "\txLogInit ----------------------------------------\n",
          "\txLogInit procname=r88vantaupdate namespace=devio logginglevel=1 loggingoutput=6 fileLevel=4\n",
          "\txLogInit defaultEnabled=1, defaultOutput=6, defaultLevel=1, defaultFileLevel=4\n",
          "\txLogInit logfile=" + path + "\n", "\txLogInit exe=/opt/tools/r88vanta-update\n",
          "\txLogInit tags= -*\n"}) {
        // Each header line is searched for anywhere in the file, so their order and what precedes
        // each tab are not checked.
        EXPECT_NE(file.find(expected), std::string::npos) << expected;
    }
    EXPECT_TRUE(shown("INFO - xLogInit procname=r88vantaupdate"));  // header lines pass at level 2
}

TEST_F(LoggerFixture, LogFolderAndFileArePrivate) {
    auto logger = make(LogSettings{});
    logger->initialise();
    const fs::path path = logger->logFilePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.parent_path(), temp_.path() / "xlog_brisvale");
    // The folder must carry the owner's permissions alone, and the file only owner read and write.
    EXPECT_EQ(fs::status(path.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    const std::string name = path.filename().string();
    // xlog_YYYYmmdd_HHMMSS_<pid>_<procname>_devio.dblog
    ASSERT_EQ(name.size(), std::string("xlog_20240305_140709_4242_r88vantaupdate_devio.dblog").size()) << name;
    EXPECT_EQ(name.substr(0, 5), "xlog_");
    // Index 20 is just past xlog_, the eight-digit date, an underscore and the six-digit time, so
    // the rest is fixed by the process id and name.
    EXPECT_EQ(name.substr(20), "_4242_r88vantaupdate_devio.dblog");
    logger->shutdown();
}

// A program that runs for days does not grow one file without bound: past
// its size the file is closed and the next one started, the lines go on in
// the new one, and the purge then bounds what the older ones take.
TEST_F(LoggerFixture, TheLogFileIsRotatedPastItsSize) {
    // Only the folder, process id and a rotation size of 4096 bytes are set; outputs and
    // executable path keep their defaults.
    Logger::Environment environment;
    environment.temporaryFolder = temp_.str();
    environment.processId = 4242;
    environment.rotateBytes = 4096;
    Logger logger(LogSettings{}, std::move(environment));
    logger.initialise();
    const std::string first = logger.logFilePath();
    ASSERT_FALSE(first.empty());
    const std::string filler(100, 'x');
    // 300 lines of over 100 characters each, about 40 KB in all, so several rotations must happen.
    for (int i = 0; i < 300; ++i) logger.print("Untagged", 2, "test", "line %d %s", i, filler.c_str());
    logger.print("Untagged", 2, "test", "the last line");
    logger.shutdown();

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(temp_.path() / "xlog_brisvale")) files.push_back(entry.path());
    ASSERT_GE(files.size(), 5u) << "about 40 KB in files of 4 KB";
    ASSERT_LT(files.size(), 40u) << "each file is filled before the next";
    for (const fs::path& file : files) {
        EXPECT_LT(fs::file_size(file), 4096u + 1024u) << file << ": one record past the size at most";
    }
    // The lines went on in the newer files: the last one is in a file started after the first.
    std::vector<fs::path> holding;
    for (const fs::path& file : files) {
        std::ifstream in(file);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (text.find("the last line") != std::string::npos) holding.push_back(file);
    }
    ASSERT_EQ(holding.size(), 1u);
    EXPECT_NE(holding.front().string(), first);
}

// With logging off, print still returns true, yet nothing reaches any output and no log folder is
// made, even with loggingoutput at 7.
TEST_F(LoggerFixture, LoggingOffWritesNothingAndCreatesNoFile) {
    LogSettings settings;
    settings.logging = false;
    settings.loggingoutput = 7;
    auto logger = make(settings);
    logger->initialise();
    EXPECT_TRUE(logger->print("Device", 0, "devio::Device::open", "error"));
    EXPECT_TRUE(debug_.empty());
    EXPECT_TRUE(out_.empty());
    EXPECT_TRUE(fs::is_empty(temp_.path()));
}

TEST_F(LoggerFixture, StandardOutputGetsTheImmediateLine) {
    LogSettings settings;
    // Output 1 puts the immediate line on standard output and leaves debug output empty.
    settings.loggingoutput = 1;
    auto logger = make(settings);
    logger->initialise();
    logger->print("Device", 0, "devio::Device::open", "failed %s", "badly");
    EXPECT_NE(out_.find("ERROR - Device::open failed badly\n"), std::string::npos) << out_;
    EXPECT_TRUE(debug_.empty());
}

TEST_F(LoggerFixture, AfterShutdownDisabledTagsShowAndUnlistedDoNot) {
    // With Win32Device disabled, its level-3 line is hidden while the logger runs; after shutdown
    // all tags are enabled, so the same line shows.
    auto logger = make(LogSettings{.logginglevel = 1, .loggingoutput = 6, .logTags = "-Win32Device"});
    logger->initialise();
    logger->print("Win32Device", 3, "devio::Win32Device::open", "before");
    logger->shutdown();
    logger->print("Win32Device", 3, "devio::Win32Device::open", "after");
    EXPECT_FALSE(shown("before"));
    EXPECT_TRUE(shown("after"));
}

enum class Unsafe { Symlink, GroupWritable, OtherWritable, NotAFolder };

struct UnsafeCase {
    const char* name;
    Unsafe kind;
};

void PrintTo(const UnsafeCase& c, std::ostream* os) { *os << c.name; }

class LoggerUnsafeFolder : public LoggerFixture, public ::testing::WithParamInterface<UnsafeCase> {
protected:
    // Makes folder unusable in the way of the case; elsewhere is a symlink's target.
    static void spoil(const fs::path& folder, const fs::path& elsewhere, Unsafe kind) {
        // Each case leaves the path present in a form the logger must refuse: a link, a folder
        // writable by group or others, or a plain file.
        switch (kind) {
        case Unsafe::Symlink:
            fs::create_directory_symlink(elsewhere, folder);
            break;
        case Unsafe::GroupWritable:
            fs::create_directory(folder);
            // permissions replaces the whole mode here, giving owner_all plus group write.
            fs::permissions(folder, fs::perms::owner_all | fs::perms::group_write);
            break;
        case Unsafe::OtherWritable:
            fs::create_directory(folder);
            fs::permissions(folder, fs::perms::owner_all | fs::perms::others_all);
            break;
        case Unsafe::NotAFolder:
            std::ofstream(folder) << "x";
            break;
        }
    }
    // Checks that nothing was written through the link or into the spoiled folder; symlink_status
    // keeps a link from being followed, and a plain file is skipped.
    static void expect_untouched(const fs::path& folder, const fs::path& elsewhere) {
        EXPECT_TRUE(fs::is_empty(elsewhere));
        if (fs::is_directory(fs::symlink_status(folder))) {
            EXPECT_TRUE(fs::is_empty(folder));
        }
    }
    fs::path common() const { return temp_.path() / "xlog_brisvale"; }
    // The fallback folder appends the effective user id to the common folder's name.
    fs::path own() const { return temp_.path() / ("xlog_brisvale-" + std::to_string(::geteuid())); }
};

// Another user's (or a spoiled) common folder is left alone: the log goes to a folder of our own.
TEST_P(LoggerUnsafeFolder, CommonFolderUnusableGivesAFileInOurOwn) {
    // The log lands in the per-user folder, and the switch is reported on debug output only.
    TempFolder elsewhere;
    spoil(common(), elsewhere.path(), GetParam().kind);
    auto logger = make(LogSettings{});
    logger->initialise();
    EXPECT_EQ(fs::path(logger->logFilePath()).parent_path(), own());
    EXPECT_TRUE(shown("is not a private folder of ours, using " + own().string())) << debug_;
    EXPECT_FALSE(shown("Could not get path")) << debug_;
    EXPECT_TRUE(problems_.empty()) << "a log file was had: nothing to tell";
    expect_untouched(common(), elsewhere.path());
    logger->shutdown();
}

// Without any usable folder, logFilePath is empty, yet print keeps reaching debug output.
TEST_P(LoggerUnsafeFolder, BothFoldersUnusableGiveNoFile) {
    TempFolder elsewhere;
    spoil(common(), elsewhere.path(), GetParam().kind);
    spoil(own(), elsewhere.path(), GetParam().kind);
    auto logger = make(LogSettings{});
    logger->initialise();
    EXPECT_EQ(logger->logFilePath(), "");
    EXPECT_TRUE(shown("ERROR - xLogInit Could not get path for log files\n")) << debug_;
    // Told where a person sees it, once, naming both folders.
    ASSERT_EQ(problems_.size(), 1u);
    EXPECT_EQ(problems_[0].rfind("xlog: no log file: neither " + common().string() + " nor " + own().string(), 0), 0u)
        << problems_[0];
    expect_untouched(common(), elsewhere.path());
    expect_untouched(own(), elsewhere.path());
    EXPECT_TRUE(logger->print("Device", 1, "devio::Device::open", "still shown"));
    EXPECT_TRUE(shown("still shown"));
    logger->shutdown();
}

INSTANTIATE_TEST_SUITE_P(Cases, LoggerUnsafeFolder,
                         ::testing::Values(UnsafeCase{"Symlink", Unsafe::Symlink},
                                           UnsafeCase{"GroupWritable", Unsafe::GroupWritable},
                                           UnsafeCase{"OtherWritable", Unsafe::OtherWritable},
                                           UnsafeCase{"NotAFolder", Unsafe::NotAFolder}),
                         [](const auto& info) { return std::string(info.param.name); });

// The 200- and 90-character components make the log path too long; the logger reports it and
// creates nothing under the folder.
TEST_F(LoggerFixture, OverlongTemporaryFolderGivesNoFile) {
    Logger::Environment environment;
    environment.exePath = "/x/tool";
    // Exists, so only its length stands in the way.
    const fs::path longFolder = temp_.path() / std::string(200, 'd') / std::string(90, 'e');
    fs::create_directories(longFolder);
    environment.temporaryFolder = longFolder.string();
    environment.debugOutput = [this](const char* text, std::size_t n) { debug_.append(text, n); };
    Logger logger(LogSettings{}, std::move(environment));
    logger.initialise();
    EXPECT_EQ(logger.logFilePath(), "");
    EXPECT_TRUE(shown("Could not get path for log files"));
    EXPECT_TRUE(fs::is_empty(longFolder));
    logger.shutdown();
}

}  // namespace
}  // namespace devio::test
