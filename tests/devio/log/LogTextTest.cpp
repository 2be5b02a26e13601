/*
 * Exercises LogText, the text side of logging. It covers formatting a message into a fixed buffer,
 * splitting an own tag of the form -Tag- off the front, shortening compiler function names, and
 * laying out immediate lines and tab-separated file lines. A record is sized by recordLength and
 * filled by buildRecord with tag, function and message. fileLines or appendFileLines then read it
 * together with timestamps, ids, level and process name. Most cases are parameterised, and PrintTo
 * names each case by its input.
 */
#include "devio/log/LogText.h"

#include <gtest/gtest.h>

#include <ostream>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace devio {
namespace {

// Packs the variable arguments into the va_list that formatMessage takes.
std::size_t format(char* buffer, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const std::size_t n = LogText::formatMessage(buffer, fmt, args);
    va_end(args);
    return n;
}

// A 2000-character text is cut to 1023: 1010 of its characters, the 12-character marker at 1010 to
// 1021, and one more input character at 1022.
TEST(LogTextFormat, LongMessageIsCutTo1023EndingInTruncatedPlusOne) {
    const std::string text(2000, 'x');
    char buffer[LogText::kMessageSize];
    const std::size_t n = format(buffer, "%s", text.c_str());
    ASSERT_EQ(n, 1023u);
    ASSERT_EQ(std::strlen(buffer), 1023u);
    EXPECT_EQ(std::string(buffer + 1010, 12), " (truncated)");
    EXPECT_EQ(buffer[1022], 'x');
    EXPECT_EQ(std::string(buffer, 1010), std::string(1010, 'x'));
}

// When the format ends in a line feed, the marker moves before it and the newline stays last,
// still within 1023 characters.
TEST(LogTextFormat, CutMessageKeepsItsFinalLineFeed) {
    const std::string text(2000, 'y');
    char buffer[LogText::kMessageSize];
    const std::size_t n = format(buffer, "%s\n", text.c_str());
    ASSERT_EQ(n, 1023u);
    EXPECT_EQ(std::string(buffer + 1010, 13), " (truncated)\n");
}

// 1023 characters is the longest text that fits without a marker.
TEST(LogTextFormat, ExactFitIsNotCut) {
    const std::string text(1023, 'z');
    char buffer[LogText::kMessageSize];
    EXPECT_EQ(format(buffer, "%s", text.c_str()), 1023u);
    EXPECT_EQ(std::string(buffer), text);
}

// setlocale changes the locale for the whole process, so later tests in the same run also see the
// C locale.
TEST(LogTextFormat, FormatFailureIsMarked) {
    // A wide character that the "C" locale cannot convert makes the formatting fail.
    std::setlocale(LC_ALL, "C");
    char buffer[LogText::kMessageSize];
    const std::size_t n = format(buffer, "abc %lc\n", static_cast<wint_t>(0x263A));
    const std::string text(buffer, n);
    ASSERT_NE(text.find(" (vsnprintf error)"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(std::strlen(buffer), n);
    // Even on failure the buffer holds a terminated string, and n counts the marker and the final
    // line feed.
    EXPECT_LE(n, LogText::kMessageSize - 2);
}

struct OwnTagCase {
    const char* text;
    const char* tag;
    const char* rest;
};

void PrintTo(const OwnTagCase& c, std::ostream* os) { *os << c.text; }

class LogTextOwnTag : public ::testing::TestWithParam<OwnTagCase> {};

TEST_P(LogTextOwnTag, SplitsPrefix) {
    const auto& c = GetParam();
    EXPECT_EQ(LogText::ownTag(c.text), c.tag);
    EXPECT_EQ(LogText::withoutOwnTag(c.text), c.rest);
}

// A tag counts only when the text starts with a dash, then a non-empty word without spaces, a
// second dash and a space; that space goes with the tag, and any other shape leaves the tag empty
// and the text whole.
INSTANTIATE_TEST_SUITE_P(Cases, LogTextOwnTag,
                         ::testing::Values(OwnTagCase{"-Timeout- waited 5 s", "Timeout", "waited 5 s"},
                                           OwnTagCase{"-a- x", "a", "x"},
                                           OwnTagCase{"-api- ", "api", ""},
                                           OwnTagCase{"-- x", "", "-- x"},
                                           OwnTagCase{"-Timeout-x", "", "-Timeout-x"},
                                           OwnTagCase{"-two words- x", "", "-two words- x"},
                                           OwnTagCase{"Timeout- x", "", "Timeout- x"},
                                           OwnTagCase{"-Timeout", "", "-Timeout"}));

struct NameCase {
    const char* function;
    const char* display;
    const char* method;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.function; }

class LogTextDisplayName : public ::testing::TestWithParam<NameCase> {};

TEST_P(LogTextDisplayName, Shortens) {
    const auto& c = GetParam();
    const auto display = LogText::displayName(c.function);
    EXPECT_EQ(display, c.display);
    EXPECT_EQ(LogText::methodPart(display), c.method);
}

// displayName drops the leading namespace, a return type (even one whose asterisk touches the
// name) and the parameter list, templates inside it included. methodPart drops only the first
// qualifier, giving Globals::~Globals, and gives an empty string for an unqualified name.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogTextDisplayName,
    ::testing::Values(
        NameCase{"devio::DeviceManager::config_set", "DeviceManager::config_set", "config_set"},
        NameCase{"bool devio::Device::open(int, const char*)", "Device::open", "open"},
        NameCase{"void* devio::Pool::get(std::function<void(int)>)", "Pool::get", "get"},
        NameCase{"devio::LogBuffer::Globals::~Globals", "LogBuffer::Globals::~Globals",
                 "Globals::~Globals"},
        NameCase{"const char *devio::Feature::name()", "Feature::name", "name"},
        NameCase{"NamedMutex::init", "NamedMutex::init", "init"},
        NameCase{"devio::xAssert", "xAssert", ""},
        NameCase{"main", "main", ""}));

struct RepeatCase {
    const char* message;
    const char* function;
    const char* rest;
};

void PrintTo(const RepeatCase& c, std::ostream* os) { *os << c.message; }

class LogTextRepeatedName : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(LogTextRepeatedName, Removed) {
    const auto& c = GetParam();
    EXPECT_EQ(LogText::withoutRepeatedName(c.message, LogText::displayName(c.function)), c.rest);
}

// Repeats of the display name or its method part are removed only at the start, one after another
// together with the space after each, and only as whole words: opened stays, and a message of just
// open becomes empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogTextRepeatedName,
    ::testing::Values(
        RepeatCase{"DeviceManager::config_set item 5", "devio::DeviceManager::config_set", "item 5"},
        RepeatCase{"config_set item 5", "devio::DeviceManager::config_set", "item 5"},
        RepeatCase{"config_set DeviceManager::config_set x", "devio::DeviceManager::config_set", "x"},
        RepeatCase{"item config_set", "devio::DeviceManager::config_set", "item config_set"},
        RepeatCase{"opened 3", "devio::Device::open", "opened 3"},
        RepeatCase{"open", "devio::Device::open", ""},
        RepeatCase{"xAssert failed", "devio::xAssert", "failed"}));

TEST(LogTextImmediateLine, PlainAndOwnTag) {
    // Levels 1 and 3 read WARNING and DEBUG; a name repeated at the message's start appears once,
    // and the own tag stays in the immediate text.
    EXPECT_EQ(LogText::immediateLine(1, "devio::DeviceManager::onPlug", "DeviceManager::onPlug path x"),
              "WARNING - DeviceManager::onPlug path x\n");
    EXPECT_EQ(LogText::immediateLine(3, "devio::Device::open", "-Timeout- waited"),
              "DEBUG - Device::open -Timeout- waited\n");
}

TEST(LogTextImmediateLine, LimitedTo1023Characters) {
    const std::string text(1023, 'm');
    const std::string line = LogText::immediateLine(0, "devio::A::b", text);
    // The 1023-character message makes the whole line, prefix included, exactly 1023 characters
    // long.
    EXPECT_EQ(line.size(), 1023u);
    EXPECT_EQ(line.rfind("ERROR - A::b mmm", 0), 0u);
}

struct ProcnameCase {
    const char* path;
    const char* procname;
};

void PrintTo(const ProcnameCase& c, std::ostream* os) { *os << c.path; }

class LogTextProcname : public ::testing::TestWithParam<ProcnameCase> {};

TEST_P(LogTextProcname, LettersAndDigitsBeforeFirstDot) {
    EXPECT_EQ(LogText::procname(GetParam().path), GetParam().procname);
}

// Only the last path component counts, up to its first dot. Characters other than letters and
// digits are dropped and at most 19 are kept, as abcdefghijklmnopqrs shows; a name starting with a
// dot gives an empty result.
INSTANTIATE_TEST_SUITE_P(Cases, LogTextProcname,
                         ::testing::Values(ProcnameCase{"C:/x/Mouse-Update_2.exe", "MouseUpdate2"},
                                           ProcnameCase{"/usr/bin/r88vanta-update", "r88vantaupdate"},
                                           ProcnameCase{"/a.b/tool.v2.bin", "tool"},
                                           ProcnameCase{"abcdefghij_klmnopqrstuvwxyz", "abcdefghijklmnopqrs"},
                                           ProcnameCase{"/opt/.hidden", ""}));

class LogTextFileLines : public ::testing::Test {
protected:
    std::string lines(unsigned level, const char* tag, const char* function, const std::string& message) {
        std::vector<char> record(LogText::recordLength(std::strlen(tag), std::strlen(function),
                                                       message.size()));
        LogText::buildRecord(record.data(), tag, function, message);
        std::tm local{};
        local.tm_year = 2024 - 1900;
        // tm_mon counts from zero, so 2 is printed as 03.
        local.tm_mon = 2;
        local.tm_mday = 5;
        local.tm_hour = 14;
        local.tm_min = 7;
        local.tm_sec = 9;
        // 12345678901 microseconds give 12345.678901, and (1709647629042123 / 1000) % 1000 = 42
        // gives the .042 milliseconds; the date and time come from local, not from the wall value.
        return LogText::fileLines({12345678901ULL, 1709647629042123ULL, 4242, 77, level, "r88vantaupdate",
                                   record.data()},
                                  local);
    }
    static constexpr const char* kPrefix =
        "12345.678901\t2024/03/05 14:07:09.042\t4242\t<00077>.devio.r88vantaupdate\t";
};

TEST_F(LogTextFileLines, OneLineRecord) {
    // The tag column is -Device- padded to 20 characters, and Device::open at the message's start
    // is replaced by the display name rather than doubled.
    EXPECT_EQ(lines(2, "Device", "devio::Device::open", "Device::open handle 5\n"),
              std::string(kPrefix) + "2\t-Device-            \tDevice::open handle 5\n");
}

TEST_F(LogTextFileLines, TwoLineMessageHasContinuationMark) {
    // Each further message line repeats the prefix and tag and puts > in place of the function
    // name.
    EXPECT_EQ(lines(1, "DeviceManager", "devio::DeviceManager::onPlug", "first\nsecond\n"),
              std::string(kPrefix) + "1\t-DeviceManager-     \tDeviceManager::onPlug first\n" + kPrefix +
                  "1\t-DeviceManager-     \t> second\n");
}

TEST_F(LogTextFileLines, OwnTagReplacesCallTag) {
    EXPECT_EQ(lines(3, "Device", "devio::Device::send", "-Timeout- no reply"),
              std::string(kPrefix) + "3\t-Timeout-           \tDevice::send no reply\n");
}

TEST_F(LogTextFileLines, EmptyMessageStillWritesALine) {
    // An empty message still gives a line: the display name, a space and the line feed.
    EXPECT_EQ(lines(2, "xlog", "devio::LogBuffer::Globals::~Globals", ""),
              std::string(kPrefix) + "2\t-xlog-              \tLogBuffer::Globals::~Globals \n");
}

// The first line is cut to 1020 characters, then ... and its line feed at index 1023; the next
// message line is still written whole.
TEST_F(LogTextFileLines, LongLineIsCutAt1023WithDots) {
    const std::string result = lines(0, "Device", "devio::Device::open", std::string(1500, 'q') + "\nnext\n");
    const auto firstEnd = result.find('\n');
    ASSERT_EQ(firstEnd, 1023u);
    EXPECT_EQ(result.substr(1020, 3), "...");
    EXPECT_EQ(result.substr(firstEnd + 1), std::string(kPrefix) + "0\t-Device-            \t> next\n");
}

// The file line is built without printf; printf with the documented format is the reference.
struct FileLineCase {
    const char* name;
    std::uint64_t monotonicUs;
    std::uint64_t wallUs;
    std::uint32_t processId;
    std::uint32_t threadId;
    unsigned level;
    std::string tag;
    // Number of m characters in the message.
    std::size_t messageLength;
};

void PrintTo(const FileLineCase& c, std::ostream* os) { *os << c.name; }

class LogTextFileLineFormat : public ::testing::TestWithParam<FileLineCase> {};

TEST_P(LogTextFileLineFormat, MatchesThePrintfFormat) {
    const auto& c = GetParam();
    const std::string message(c.messageLength, 'm');
    // 17 is the length of devio::Widget::go, the function passed to buildRecord on the next line.
    std::vector<char> record(LogText::recordLength(c.tag.size(), 17, message.size()));
    LogText::buildRecord(record.data(), c.tag, "devio::Widget::go", message);
    std::string actual;
    LogText::appendFileLines(
        actual, {c.monotonicUs, c.wallUs, c.processId, c.threadId, c.level, "proc", record.data()},
        "2024/03/05 14:07:09");

    char monotonic[32];
    std::snprintf(monotonic, sizeof monotonic, "%llu.%06u",
                  static_cast<unsigned long long>(c.monotonicUs / 1000000),
                  static_cast<unsigned>(c.monotonicUs % 1000000));
    char wall[48];
    std::snprintf(wall, sizeof wall, "2024/03/05 14:07:09.%03u",
                  static_cast<unsigned>((c.wallUs / 1000) % 1000));
    const std::string tag = "-" + c.tag + "-";
    std::vector<char> line(4096);
    // Ids and level go through %d as int, so values above INT_MAX print negative: a thread id of
    // 4294967254 becomes -42 and prints as -0042 under %05d.
    const int n = std::snprintf(line.data(), line.size(),
                                "%s\t%s\t%d\t<%05d>.%s.%s\t%d\t%-20s\t%s %s\n", monotonic, wall,
                                static_cast<int>(c.processId), static_cast<int>(c.threadId),
                                "devio", "proc", static_cast<int>(c.level), tag.c_str(),
                                "Widget::go", message.c_str());
    ASSERT_GT(n, 0);
    std::string expected(line.data(), static_cast<std::size_t>(n));
    // A line longer than kMaxFileLine keeps its first 1020 characters and ends in ... and a line
    // feed.
    if (expected.size() > LogText::kMaxFileLine) expected = expected.substr(0, 1020) + "...\n";
    EXPECT_EQ(actual, expected);
}

constexpr std::uint64_t kMax64 = 18446744073709551615ULL;

// With tag T and times and ids of 1, the fixed parts come to 89 characters, counting the line
// feed. A 934-character message therefore makes a line of 1023, which stays whole, and one
// character more is cut. A tag of 18 plus its two dashes fills the 20-wide column exactly.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogTextFileLineFormat,
    ::testing::Values(
        FileLineCase{"Zeros", 0, 0, 0, 0, 0, "T", 3},
        FileLineCase{"PaddedFractions", 7000005, 1709647629005999ULL, 1, 42, 4, "Device", 10},
        FileLineCase{"LargeValues", kMax64, kMax64, 4294967295u, 2147483647u, 4294967295u, "T", 1},
        FileLineCase{"NegativeThreadId", 1, 1, 2147483648u, 4294967254u, 2, "T", 1},
        FileLineCase{"TagOfExactlyTwenty", 1, 1, 1, 123456, 1, std::string(18, 'g'), 1},
        FileLineCase{"TagLongerThanTwenty", 1, 1, 1, 1, 1, std::string(26, 'g'), 1},
        // 89 characters of these lines surround the message.
        FileLineCase{"LineOfExactly1023", 1, 1, 1, 1, 1, "T", 1023 - 89},
        FileLineCase{"LineOf1024IsCut", 1, 1, 1, 1, 1, "T", 1024 - 89},
        FileLineCase{"TagAloneOverTheLimit", 1, 1, 1, 1, 1, std::string(1050, 't'), 5}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace devio
