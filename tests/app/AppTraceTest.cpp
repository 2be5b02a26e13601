/*
 * Tests the application trace log. OpenAppLogFile attaches a UTF-16LE file that starts with a byte
 * order mark and gets a stamped run header on each open. AppTrace writes stamped lines to that
 * file with CR LF endings, and to standard error as UTF-8. TraceFile refuses paths it judges
 * unsafe and reports why through problem(). A file past kAppLogMaxBytes is restarted, and a failed
 * open detaches the earlier file.
 */
#include "app/AppTrace.h"
#include "app/TextEncoding.h"
#include "devio/platform/WideText.h"
#include "app/platform/TraceFile.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace {

using r88app::TextEncoding;

std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes, with no newline translation.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Expected texts are compared in the file's UTF-16LE form.
std::string utf16(const std::string& text) { return TextEncoding::toUtf16Le(text); }

class AppTraceFileTest : public ::testing::Test {
protected:
    devio::test::TempFolder folder;
    std::filesystem::path log = folder / "trace.log";
};

TEST_F(AppTraceFileTest, NewFileStartsWithByteOrderMarkThenRunHeader) {
    ASSERT_TRUE(OpenAppLogFile(log));
    const std::string bytes = readBytes(log);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    // Stamp, blank lines, bracketed local date and time, blank line; CR LF throughout.
    const std::wregex header(LR"(^\d{5}\.\d{3}: \r\n\r\n\[\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\]\r\n\r\n$)");
    std::wstring decoded;
    // Rebuilds UTF-16 code units from little-endian byte pairs, skipping the two-byte mark; a
    // trailing odd byte is dropped.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        decoded.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                               (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    EXPECT_TRUE(std::regex_match(decoded, header)) << devio::platform::WideText::toUtf8(decoded);
}

TEST_F(AppTraceFileTest, SecondOpenAppendsWithoutSecondByteOrderMark) {
    ASSERT_TRUE(OpenAppLogFile(log));
    AppTrace("first run\n");
    const std::string afterFirst = readBytes(log);
    ASSERT_TRUE(OpenAppLogFile(log));
    AppTrace("second run\n");
    const std::string all = readBytes(log);
    ASSERT_GT(all.size(), afterFirst.size());
    // The second open keeps the first run's bytes unchanged and adds after them.
    EXPECT_EQ(all.substr(0, afterFirst.size()), afterFirst);
    // Searching from index 1 skips the mark at the start, so any later FF FE pair fails the test.
    EXPECT_EQ(all.find("\xFF\xFE", 1), std::string::npos);
    EXPECT_NE(all.find(utf16("second run\r\n")), std::string::npos);
}

// A file past the cap starts afresh at the next run; one below it grows.
TEST_F(AppTraceFileTest, AFileOverTheCapStartsAfresh) {
    for (const std::uint64_t before : {std::uint64_t{1000}, kAppLogMaxBytes + 1}) {
        {
            std::ofstream out(log, std::ios::binary | std::ios::trunc);
            // The file is exactly before bytes long: a two-byte mark followed by padding.
            out << "\xFF\xFE" << std::string(before - 2, 'x');
        }
        ASSERT_TRUE(OpenAppLogFile(log));
        const std::string bytes = readBytes(log);
        if (before > kAppLogMaxBytes) {
            // A restarted file holds only the mark and a new header, far below 4096 bytes.
            EXPECT_LT(bytes.size(), 4096u) << "over the cap: started afresh";
            EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
        } else {
            EXPECT_GT(bytes.size(), before) << "below the cap: appended to";
        }
    }
}

TEST_F(AppTraceFileTest, EveryLineFeedBecomesCarriageReturnLineFeed) {
    ASSERT_TRUE(OpenAppLogFile(log));
    const std::size_t before = readBytes(log).size();
    AppTrace("a\nb\n\nc\n");
    const std::string added = readBytes(log).substr(before);
    // 11-character stamp, then the text with CR before every LF and nothing else.
    ASSERT_EQ(added.size(), (11u + 11u) * 2u);
    EXPECT_EQ(added.substr(22), utf16("a\r\nb\r\n\r\nc\r\n"));
}

TEST_F(AppTraceFileTest, CharacterBeyondBmpIsWrittenAsSurrogatePair) {
    ASSERT_TRUE(OpenAppLogFile(log));
    AppTrace("mouse %s\n", "\U0001F5B1");
    // U+1F5B1 is the surrogate pair D83D DDB1, written low byte first, then CR and LF as 0D 00 0A
    // 00.
    EXPECT_NE(readBytes(log).find(std::string("\x3D\xD8\xB1\xDD\x0D\x00\x0A\x00", 8)), std::string::npos);
}

TEST_F(AppTraceFileTest, UnopenablePathLeavesTracingToStandardErrorOnly) {
    ASSERT_TRUE(OpenAppLogFile(log));
    const std::size_t before = readBytes(log).size();
    EXPECT_FALSE(OpenAppLogFile(folder / "missing-folder" / "trace.log"));
    testing::internal::CaptureStderr();
    // With no file attached, only standard error receives the line.
    AppTrace("still traced %d\n", 42);
    const std::string err = testing::internal::GetCapturedStderr();
    // Standard error gets the same 11-character stamp, followed by the formatted text.
    EXPECT_TRUE(std::regex_search(err, std::regex(R"(\d{5}\.\d{3}: still traced 42\n$)"))) << err;
    EXPECT_EQ(readBytes(log).size(), before);  // the earlier file is no longer attached
    EXPECT_FALSE(std::filesystem::exists(folder / "missing-folder"));
}

// The trace file is only ever a regular file of ours: a link, a pipe (which
// would block the dialog) or another user's file or folder is refused and
// left as it was.
TEST_F(AppTraceFileTest, RefusesWhatIsNotARegularFileOfOurs) {
    namespace fs = std::filesystem;
    const fs::path target = folder / "target.txt";
    std::ofstream(target) << "keep";
    const fs::path link = folder / "link.log";
    fs::create_symlink(target, link);
    const fs::path fifo = folder / "fifo.log";
    // The pipe is ours, made with mode 0600, so it is refused for its type alone.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path others = folder / "others";
    fs::create_directory(others);
    const fs::path othersFile = folder / "others-file.log";
    std::ofstream(othersFile) << "theirs";
    const fs::path elsewhere = folder / "elsewhere";
    fs::create_directory(elsewhere);
    fs::create_directory_symlink(elsewhere, folder / "folder-link");
    const fs::path open = folder / "open";
    fs::create_directory(open);
    // Permission bits all make the folder writable by its group and by others.
    fs::permissions(open, fs::perms::all);
    // Anyone could have put it there, and can point it anywhere later.
    fs::create_directory_symlink(elsewhere, open / "planted-link");
    const fs::path inOthers = others / "ours";
    fs::create_directory(inOthers);
    const bool root = ::geteuid() == 0;
    if (root) {
        // Only root can give a file away; as anyone else these cases hold trivially.
        ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(othersFile.c_str(), 65534, 65534), 0);
    }
    const struct {
        const char* name;
        fs::path path;
        bool runsHere;
    } cases[] = {
        {"link to a file", link, true},
        {"pipe", fifo, true},
        {"folder", folder.path(), true},
        {"in a link that another user could have put there", open / "planted-link" / "trace.log", true},
        {"in a folder writable by others", open / "trace.log", true},
        {"in another user's folder", others / "trace.log", root},
        {"another user's file", othersFile, root},
        {"in a folder of ours inside another user's", inOthers / "trace.log", root},
    };
    // Rows marked not to run here are skipped.
    for (const auto& c : cases) {
        if (!c.runsHere) continue;
        EXPECT_FALSE(OpenAppLogFile(c.path)) << c.name;
    }
    EXPECT_EQ(readBytes(target), "keep");
    EXPECT_EQ(readBytes(othersFile), "theirs");
    // No refused open may leave a trace.log behind in these folders.
    for (const fs::path& untouched : {others, elsewhere, open, inOthers}) {
        EXPECT_FALSE(fs::exists(untouched / "trace.log")) << untouched;
    }
    EXPECT_TRUE(OpenAppLogFile(log)) << "a plain file of ours is fine";
    // Our own folder link to a folder of ours is accepted, unlike the planted link inside the open
    // folder.
    EXPECT_TRUE(OpenAppLogFile(folder / "folder-link" / "trace.log")) << "so is our own link to a folder of ours";
}

// A refusal says why, in words a user can act on.
TEST_F(AppTraceFileTest, ARefusedTraceFileSaysWhy) {
    namespace fs = std::filesystem;
    const fs::path target = folder / "target.txt";
    std::ofstream(target) << "keep";
    fs::create_symlink(target, folder / "link.log");
    ASSERT_EQ(::mkfifo((folder / "fifo.log").c_str(), 0600), 0);
    fs::create_directory(folder / "sub");
    fs::create_directory(folder / "open");
    fs::permissions(folder / "open", fs::perms::all);
    fs::create_directory_symlink(folder / "sub", folder / "open" / "sub-link");
    fs::create_directory(folder / "group");
    fs::permissions(folder / "group", fs::perms::owner_all | fs::perms::group_all);
    const bool root = ::geteuid() == 0;
    if (root) {
        // As anyone else the group would be the tester's own, which may be a group of one.
        ASSERT_EQ(::chown((folder / "group").c_str(), -1, 65534), 0);
        fs::create_directory(folder / "others");
        fs::create_directory(folder / "others" / "ours");
        ASSERT_EQ(::chown((folder / "others").c_str(), 65534, 65534), 0);
        std::ofstream(folder / "others-file.log") << "theirs";
        ASSERT_EQ(::chown((folder / "others-file.log").c_str(), 65534, 65534), 0);
    }
    // When a folder on the path is unsafe the message names that ancestor folder; when the folder
    // cannot be opened it carries the system error text.
    const struct {
        const char* name;
        fs::path path;
        std::string problem;
        // runsHere defaults to true, so only the root-only rows set it.
        bool runsHere = true;
    } cases[] = {
        {"a link", folder / "link.log", "it is a link"},
        {"a pipe", folder / "fifo.log", "it is not a regular file"},
        {"a folder", folder / "sub", "it is a folder"},
        {"a missing folder", folder / "missing" / "t.log", "its folder cannot be opened: No such file or directory"},
        {"a link another user could have put there", folder / "open" / "sub-link" / "t.log",
         "its folder is not safe: " + (folder / "open").string() + " is writable by others"},
        {"a folder writable by others", folder / "open" / "t.log",
         "its folder is not safe: " + (folder / "open").string() + " is writable by others"},
        {"a folder writable by another group", folder / "group" / "t.log",
         "its folder is not safe: " + (folder / "group").string() + " is writable by its group", root},
        {"another user's folder", folder / "others" / "t.log", "its folder belongs to another user", root},
        {"another user's file", folder / "others-file.log", "it belongs to another user", root},
        {"a folder of ours in another user's", folder / "others" / "ours" / "t.log",
         "its folder is not safe: " + (folder / "others").string() + " is owned by user 65534", root},
    };
    for (const auto& c : cases) {
        if (!c.runsHere) continue;
        // A fresh TraceFile per row, so no problem text carries over.
        r88app::platform::TraceFile file;
        EXPECT_FALSE(file.open(c.path)) << c.name;
        EXPECT_EQ(file.problem(), c.problem) << c.name;
    }
    r88app::platform::TraceFile file;
    EXPECT_TRUE(file.open(log));
    // A successful open leaves problem() empty.
    EXPECT_EQ(file.problem(), "");
}

TEST(AppTraceLine, LongTextIsCutAtItsCapacity) {
    testing::internal::CaptureStderr();
    AppTrace("%s", std::string(3000, 'x').c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    // The line is cut to 1013 characters after the 11-character stamp, and no newline follows
    // because the format has none.
    EXPECT_EQ(err.size(), 11u + 1013u);
    EXPECT_EQ(err.find_first_not_of('x', 11), std::string::npos);
}

TEST(AppTraceLine, StandardErrorGetsUtf8) {
    testing::internal::CaptureStderr();
    AppTrace("caf\u00e9 %s\n", "\U0001F5B1");
    // Standard error gets UTF-8: é as C3 A9 and U+1F5B1 as its four-byte form F0 9F 96 B1.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("caf\xC3\xA9 \xF0\x9F\x96\xB1\n"), std::string::npos);
}

}  // namespace
