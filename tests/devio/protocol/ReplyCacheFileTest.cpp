// The reply-cache file: names, text, strict reading of hostile files, and
// the atomic replacement on disk.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "devio/platform/AtomicFile.h"
#include "devio/protocol/ReplyCacheFile.h"
#include "tests/support/TempFolder.h"

namespace devio::test {
namespace {

using Bytes = std::vector<Byte>;

// Both keys and replies carry 0x0A in byte 3. Serialized, they come out as uppercase hex without
// separators, e.g. cmd 10FF000A000300.
ReplyCacheFile::Document sample() {
    ReplyCacheFile::Document document;
    document.fw = "0U1 27010006";
    document.path = "sim#hid#vid_1209&pid_0001#1";
    document.entries[{0x10, 0xFF, 0x00, 0x0A, 0x00, 0x03, 0x00}] = {0x11, 0xFF, 0x00, 0x0A, 0x02, 0x00, 0x01};
    document.entries[{0x10, 0xFF, 0x01, 0x0A, 0x00, 0x00, 0x00}] = {0x10, 0xFF, 0x01, 0x0A, 0x07, 0x00, 0x00};
    return document;
}

// Wraps commands in a cache element with fw and path by default. Cases pass other attributes to
// drop fw or make one too long.
std::string file_with(const std::string& commands, const std::string& cacheAttributes = R"(fw="F" path="P")") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<cache " + cacheAttributes + ">" + commands + "</cache>\n";
}

// A device file name is the product id in uppercase hex without leading zeros (0x00AB gives AB,
// 0x0001 gives 1), an underscore, and an eight-digit hash of the path. A generic file name holds
// only the product id.
TEST(ReplyCacheFileTest, NamesUseProductIdAndPathHash) {
    EXPECT_EQ(ReplyCacheFile::device_file("/d/", 0x00AB, "a"), "/d/AB_E40C292C.xml");
    EXPECT_EQ(ReplyCacheFile::device_file("/d/", 0x0001, ""), "/d/1_811C9DC5.xml");
    EXPECT_EQ(ReplyCacheFile::generic_file("/d/", 0xC0DE), "/d/C0DE.xml");
}

// The parsed document must match the written one field by field, including every entry.
TEST(ReplyCacheFileTest, WrittenTextReadsBackTheSameDocument) {
    const ReplyCacheFile::Document written = sample();
    const std::string text = ReplyCacheFile::serialize(written);
    EXPECT_NE(text.find("<?xml version=\"1.0\" encoding=\"utf-8\"?>"), std::string::npos);
    EXPECT_NE(text.find("cmd=\"10FF000A000300\" rsp=\"11FF000A020001\""), std::string::npos) << text;
    std::string problem;
    const auto read = ReplyCacheFile::parse(text, problem);
    ASSERT_TRUE(read) << problem;
    EXPECT_EQ(read->fw, written.fw);
    EXPECT_EQ(read->path, written.path);
    EXPECT_EQ(read->entries, written.entries);
}

TEST(ReplyCacheFileTest, MarkupInAttributesSurvivesTheRoundTrip) {
    ReplyCacheFile::Document document = sample();
    // Quotes, angle brackets and ampersands must survive the round trip. The literal &amp; in path
    // must come back as those five characters, so text is escaped once on write and unescaped once
    // on read.
    document.fw = "0<x>&\"'";
    document.path = "a\"b<c>&amp;";
    std::string problem;
    const auto read = ReplyCacheFile::parse(ReplyCacheFile::serialize(document), problem);
    ASSERT_TRUE(read) << problem;
    EXPECT_EQ(read->fw, document.fw);
    EXPECT_EQ(read->path, document.path);
}

// Lowercase hex is accepted. The low nibble of byte 3 becomes A in both command and reply (0x13
// becomes 0x1A), and the other bytes are kept, e.g. aa becomes 0xAA.
TEST(ReplyCacheFileTest, EntriesAreKeptUnderTheCacheSwid) {
    std::string problem;
    const auto read = ReplyCacheFile::parse(file_with(R"(<command cmd="10ff00130003aa" rsp="10FF0013020000"/>)"), problem);
    ASSERT_TRUE(read) << problem;
    ASSERT_EQ(read->entries.size(), 1u);
    EXPECT_EQ(read->entries.begin()->first, (Bytes{0x10, 0xFF, 0x00, 0x1A, 0x00, 0x03, 0xAA}));
    EXPECT_EQ(read->entries.begin()->second, (Bytes{0x10, 0xFF, 0x00, 0x1A, 0x02, 0x00, 0x00}));
}

// A command without cmd is dropped and the rest still loads. A missing rsp, below, rejects the
// whole file.
TEST(ReplyCacheFileTest, CommandWithoutCmdIsSkipped) {
    std::string problem;
    const auto read = ReplyCacheFile::parse(
        file_with(R"(<command rsp="10FF000A020000"/><command cmd="10FF000A000300" rsp="10FF000A020000"/>)"), problem);
    ASSERT_TRUE(read) << problem;
    EXPECT_EQ(read->entries.size(), 1u);
}

TEST(ReplyCacheFileTest, HostileFilesLoadNothing) {
    const std::string good = R"(<command cmd="10FF000A000300" rsp="10FF000A020000"/>)";
    std::string manyCommands;
    // The loop runs while i is at most kMaxEntries, giving kMaxEntries + 1 commands, one over the
    // limit.
    for (std::size_t i = 0; i <= ReplyCacheFile::kMaxEntries; ++i) manyCommands += good;
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    std::string deepQuoted = file_with(good);
    // After the cache element come twenty elements whose apostrophe-quoted values hold closing
    // tags; the file must still be refused.
    for (int i = 0; i < 20; ++i) deepQuoted += "<b x='</b></b></b>'>";
    // The XML reader takes a quote in an element name as part of the name:
    // it must not hide the elements between two such names from the guard.
    std::string quotedNames = "<a\">";
    std::string apostropheNames = "<a'>";
    for (int i = 0; i < 100000; ++i) {
        quotedNames += "<b>";
        apostropheNames += "<b>";
    }
    quotedNames += "<c\">";
    apostropheNames += "<c'>";
    // "=" and a quote in a name: neither opens an attribute value there.
    std::string equalsQuoteName = "<cache fw=\"x\"><a=\"><b>";
    // 60000 nested b elements between the two names holding a quote.
    for (int i = 0; i < 60000; ++i) equalsQuoteName += "<b>";
    equalsQuoteName += "<c\"></cache>";
    // Each case is one over a limit or breaks the format. For example, command too long has 2 *
    // kMaxMessageBytes + 2 hex digits, one byte over, and nine nested elements inside cache
    // already fail.
    const struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"not XML", "this is not a cache file"},
        {"truncated", file_with(good).substr(0, 60)},
        {"no cache element", "<?xml version=\"1.0\"?><other fw=\"F\"/>"},
        {"no fw attribute", file_with(good, R"(path="P")")},
        {"odd hex length", file_with(R"(<command cmd="10FF000A00030" rsp="10FF000A020000"/>)")},
        {"bad hex digit", file_with(R"(<command cmd="10FF000A0003G0" rsp="10FF000A020000"/>)")},
        {"hex with separators", file_with(R"(<command cmd="10 FF 00 0A 00 03" rsp="10FF000A020000"/>)")},
        {"reply too short", file_with(R"(<command cmd="10FF000A000300" rsp="10FF"/>)")},
        {"empty cmd", file_with(R"(<command cmd="" rsp="10FF000A020000"/>)")},
        {"command too long", file_with("<command cmd=\"" + std::string(2 * ReplyCacheFile::kMaxMessageBytes + 2, 'A') +
                                       "\" rsp=\"10FF000A020000\"/>")},
        {"huge fw attribute", file_with(good, "fw=\"" + std::string(ReplyCacheFile::kMaxTextAttribute + 1, 'x') + "\"")},
        {"huge path attribute",
         file_with(good, "fw=\"F\" path=\"" + std::string(ReplyCacheFile::kMaxTextAttribute + 1, 'x') + "\"")},
        {"missing rsp", file_with(R"(<command cmd="10FF000A000300"/>)")},
        {"too many commands", file_with(manyCommands)},
        {"deep nesting", deep},
        {"deep nesting behind quoted markup", deepQuoted},
        {"deep nesting of names holding quotes", file_with(quotedNames)},
        {"deep nesting of names holding apostrophes", file_with(apostropheNames)},
        {"deep nesting after a name holding = and a quote", equalsQuoteName},
        {"nesting inside the cache element", file_with("<x><x><x><x><x><x><x><x><x></x></x></x></x></x></x></x></x></x>")},
        {"document type", "<!DOCTYPE cache [<!ENTITY e \"x\">]>" + file_with(good)},
        {"NUL byte", file_with(good) + std::string(1, '\0') + "<cache fw=\"F\"/>"},
        {"unterminated comment", "<!-- " + file_with(good)},
        {"unclosed cache element", "<cache fw=\"F\">" + good},
        {"binary", std::string("\x01\xFF<\xFE\x00>", 6)},
    };
    // Every hostile text must fail and must also give a non-empty reason.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string problem;
        EXPECT_FALSE(ReplyCacheFile::parse(c.text, problem));
        EXPECT_FALSE(problem.empty());
    }
}

TEST(ReplyCacheFileTest, FilesOnDisk) {
    TempFolder folder;
    const std::string dir = folder.path().string() + "/";
    const std::string file = dir + "1_ABC.xml";
    // A file that does not exist is reported as Missing, not Rejected.
    EXPECT_EQ(ReplyCacheFile::load(file).state, ReplyCacheFile::Loaded::State::Missing);

    std::string problem;
    ASSERT_TRUE(ReplyCacheFile::save(file, sample(), problem)) << problem;
    auto loaded = ReplyCacheFile::load(file);
    ASSERT_EQ(loaded.state, ReplyCacheFile::Loaded::State::Loaded) << loaded.problem;
    EXPECT_EQ(loaded.document.entries, sample().entries);

    // A temporary file left by a writer that died is not the file, and goes at the next write.
    const std::filesystem::path stale = dir + "1_ABC.xml.tmp-abcdef";
    // A partial temporary file named after the target, as a writer that died would leave it.
    std::ofstream(stale) << "<cache fw=";
    // It is backdated two minutes. At this age, the next save is expected to delete it.
    std::filesystem::last_write_time(stale,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2));
    ASSERT_TRUE(ReplyCacheFile::save(file, sample(), problem)) << problem;
    EXPECT_FALSE(std::filesystem::exists(stale));
    std::size_t files = 0;
    // Only regular files are counted, so exactly one means the save left no temporary file of its
    // own.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1u) << "no temporary file stays behind";

    const std::filesystem::path big = dir + "big.xml";
    // kMaxFileSize + 1 spaces: one byte over the limit, rejected with the reason too large.
    std::ofstream(big) << std::string(ReplyCacheFile::kMaxFileSize + 1, ' ');
    loaded = ReplyCacheFile::load(big.string());
    EXPECT_EQ(loaded.state, ReplyCacheFile::Loaded::State::Rejected);
    EXPECT_EQ(loaded.problem, "too large");

    // A link to a valid cache file is still rejected, and so is a directory with a cache file's
    // name.
    const std::filesystem::path link = dir + "link.xml";
    std::filesystem::create_symlink(file, link);
    EXPECT_EQ(ReplyCacheFile::load(link.string()).state, ReplyCacheFile::Loaded::State::Rejected)
        << "a symbolic link is not followed";
    std::filesystem::create_directory(dir + "folder.xml");
    EXPECT_EQ(ReplyCacheFile::load(dir + "folder.xml").state, ReplyCacheFile::Loaded::State::Rejected);
}

TEST(ReplyCacheFileTest, WriteIntoAMissingFolderFailsWithAReason) {
    TempFolder folder;
    std::string problem;
    // The parent folder does not exist. Save fails, and its reason mentions that the file cannot
    // be created.
    EXPECT_FALSE(ReplyCacheFile::save((folder.path() / "absent" / "1.xml").string(), sample(), problem));
    EXPECT_NE(problem.find("cannot create"), std::string::npos) << problem;
}

}  // namespace
}  // namespace devio::test
