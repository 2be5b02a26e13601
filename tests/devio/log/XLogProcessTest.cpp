// The process's own xLog, configured on its first call from the settings
// store: each case runs a fresh probe process with its own folders.

#include "tests/support/TempFolder.h"
#include "devio/platform/SettingsStore.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace devio::test {
namespace {

namespace fs = std::filesystem;

// Holds everything one probe run left behind: the exit status, captured standard output and error,
// the files found in the log folder, and the log text when exactly one file exists.
struct ProbeRun {
    int status = -1;
    std::string out;
    std::string err;
    std::vector<fs::path> logFiles;
    std::string log;  // the one log file's content
};

// One table row holds the probe mode and the settings written before the run; nothing is written
// when dwords is empty and logTags is null. It also holds the expected status, whether a log file
// must appear, and substrings that each stream must or must not contain.
struct ProcessCase {
    const char* name;
    const char* mode;
    std::vector<std::pair<const char*, std::uint32_t>> dwords;
    const char* logTags;
    int status;
    bool logFile;
    std::vector<const char*> errHas;
    std::vector<const char*> errLacks;
    std::vector<const char*> outHas;
    std::vector<const char*> logHas;
};

// Lets gtest print a case by its name field instead of dumping its bytes.
void PrintTo(const ProcessCase& c, std::ostream* os) { *os << c.name; }

class XLogProcess : public ::testing::TestWithParam<ProcessCase> {
protected:
    // Writes the case's settings, then runs the probe through the shell with its own config and
    // temporary folders. Both output streams go to files, and $? is saved to a file, so the
    // probe's status is read back from disk.
    ProbeRun run(const ProcessCase& c) {
        const fs::path config = folder_.path() / "config";
        const fs::path tmp = folder_.path() / "tmp";
        fs::create_directories(tmp);
        platform::SettingsStore store(config / "brisvale" / "settings");
        if (!c.dwords.empty() || c.logTags != nullptr) {
            auto key = store.create("SOFTWARE\\Brisvale\\xLog\\devio\\xlog_probe");
            EXPECT_TRUE(key.has_value());
            for (const auto& [name, value] : c.dwords) EXPECT_TRUE(key->writeDword(name, value));
            if (c.logTags != nullptr) {
                EXPECT_TRUE(key->writeString("LogTags", c.logTags));
            }
        }
        const fs::path out = folder_.path() / "out";
        const fs::path err = folder_.path() / "err";
        const fs::path status = folder_.path() / "status";
        // XLOG_PROBE must expand to a string literal, because it is joined to the neighbouring
        // literals at compile time.
        const std::string command = "env XDG_CONFIG_HOME='" + config.string() + "' TMPDIR='" +
                                    tmp.string() + "' '" XLOG_PROBE "' " + c.mode + " >'" +
                                    out.string() + "' 2>'" + err.string() + "'; echo $? >'" +
                                    status.string() + "'";
        // The last shell command is echo, so system reports that command's status, not the
        // probe's.
        EXPECT_EQ(std::system(command.c_str()), 0);
        ProbeRun result;
        result.status = std::stoi(readFile(status));
        result.out = readFile(out);
        result.err = readFile(err);
        // Log files are looked for in xlog_brisvale under the probe's TMPDIR. If that folder is
        // missing, logFiles stays empty.
        if (fs::exists(tmp / "xlog_brisvale")) {
            for (const auto& entry : fs::directory_iterator(tmp / "xlog_brisvale")) {
                result.logFiles.push_back(entry.path());
            }
        }
        // log is filled only when there is exactly one file, so logHas checks fail if several
        // files were written.
        if (result.logFiles.size() == 1) result.log = readFile(result.logFiles[0]);
        return result;
    }
    // Searching resumes one character after each match, so overlapping matches count: "aa" occurs
    // twice in "aaa".
    static std::size_t count(const std::string& text, const std::string& needle) {
        std::size_t n = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    }

    TempFolder folder_;
};

TEST_P(XLogProcess, Run) {
    const auto& c = GetParam();
    const ProbeRun r = run(c);
    EXPECT_EQ(r.status, c.status);
    if (c.logFile) {
        ASSERT_EQ(r.logFiles.size(), 1u);
        const std::string name = r.logFiles[0].filename().string();
        EXPECT_EQ(name.substr(0, 5), "xlog_");
        EXPECT_NE(name.find("_xlogprobe_devio.dblog"), std::string::npos) << name;
        // The init banner must appear exactly once. In the threads case this also shows that eight
        // concurrent first calls configured the log only once.
        EXPECT_EQ(count(r.log, "\txLogInit ----------------------------------------\n"), 1u) << r.log;
    } else {
        EXPECT_TRUE(r.logFiles.empty());
    }
    for (const char* text : c.errHas) EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
    for (const char* text : c.errLacks) EXPECT_EQ(r.err.find(text), std::string::npos) << text << "\n" << r.err;
    for (const char* text : c.outHas) EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    for (const char* text : c.logHas) EXPECT_NE(r.log.find(text), std::string::npos) << text << "\n" << r.log;
    // A case with no outHas demands completely empty standard output.
    if (c.outHas.empty()) {
        EXPECT_EQ(r.out, "");
    }
}

// With defaults, logginglevel 1 puts only probe one and the assert onto standard error, while the
// file at fileLevel 4 keeps all three lines. Raising logginglevel to 2 adds probe two as INFO. The
// tags "-* +Probe" drop the Other tag and show probe three as DEBUG. exit-status must keep status
// 3 and all 200 records.
INSTANTIATE_TEST_SUITE_P(
    Cases, XLogProcess,
    ::testing::Values(
        ProcessCase{"Defaults", "basic", {}, nullptr, 0, true,
                    {"WARNING - Probe::run probe one\n",
                     "ERROR - xAssert ", "ASSERT FAILURE! Expression: 1 + 1 == 3\n"},
                    {"probe two", "probe three"}, {},
                    {"\t-Other-             \tProbe::run probe two\n",
                     "\t-Other-             \tProbe::run probe one\n",
                     "\t-Probe-             \tProbe::run probe three\n",
                     "\txLogInit procname=xlogprobe namespace=devio logginglevel=1 loggingoutput=6 fileLevel=4\n",
                     "\tLogBuffer::Globals::~Globals \n",
                     "\tLogBuffer::shutdown logging is now direct to file, all tags enabled\n"}},
        ProcessCase{"SettingsFromTheStore", "basic", {{"logginglevel", 2}}, nullptr, 0, true,
                    {"INFO - Probe::run probe two\n"}, {"probe three"}, {},
                    {"logginglevel=2 loggingoutput=6"}},
        ProcessCase{"LogTagsFromTheStore", "basic", {}, "-* +Probe", 0, true,
                    {"DEBUG - Probe::run probe three\n"}, {"probe two"}, {}, {"\txLogInit tags= -* +Probe\n"}},
        ProcessCase{"LoggingOff", "basic", {{"logging", 0}, {"loggingoutput", 7}}, nullptr, 0, false,
                    {}, {"probe", "xLogInit"}, {}, {}},
        ProcessCase{"StandardOutputOnly", "basic", {{"loggingoutput", 1}}, nullptr, 0, false, {},
                    {"probe"}, {"WARNING - Probe::run probe one\n"}, {}},
        ProcessCase{"ConcurrentFirstCalls", "threads", {}, nullptr, 0, true, {"worker 0", "worker 7"}, {},
                    {}, {"Probe::thread worker 0\n", "Probe::thread worker 3\n", "Probe::thread worker 7\n"}},
        ProcessCase{"ExitStatusSurvivesTheFinalWrite", "exit-status", {}, nullptr, 3, true, {}, {}, {},
                    {"Probe::run record 0\n", "Probe::run record 199\n", "LogBuffer::Globals::~Globals \n"}},
        ProcessCase{"CleanUpAtTheEndOfMain", "guarded", {}, nullptr, 0, true, {}, {}, {},
                    {"Probe::run inside main\n", "LogBuffer::shutdown joining log thread\n",
                     "LogBuffer::logthreadproc log thread exiting\n", "Probe::run after clean-up\n",
                     "LogBuffer::shutdown already shut down\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace devio::test
