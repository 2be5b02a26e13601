/*
 * Tests the paired-devices file codec. render turns entries into an XML document, and parse reads
 * one back: on refusal it returns a result that tests false and fills the problem text. The round
 * trip covers escaping of markup characters in a name and the hexadecimal pid form. The second
 * test shows which elements are skipped rather than refused. The third feeds malformed or
 * oversized documents, and each must be refused whole with a reason.
 */
#include "devio/hardware/PairedDevicesFile.h"

#include <gtest/gtest.h>

#include <string>

namespace devio {
namespace {

using Entry = PairedDevicesFile::Entry;

TEST(PairedDevicesFile, WritesWhatItReadsBack) {
    // The field order is path, pid, name, radio, interface, the same order the attributes take in
    // the written file. The first name holds every markup character, so equality after the round
    // trip holds only if render escapes them and parse undoes that. The second entry checks pid 0
    // and an empty name.
    const std::vector<Entry> entries = {{"0011:22:334455", 0x1F, "Mouse <\"&'>", "/org/bluez/hci0", "bluetooth"},
                                        {"AABB:CC:DDEEFF", 0x0, "", "unknown", "bletavro"}};
    const std::string text = PairedDevicesFile::render(entries);
    // rfind with position 0 only matches at the start, so the document must begin with the
    // declaration.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u) << text;
    // The pid is written as bare hexadecimal in upper case, so 0x1F becomes "1F" with no prefix.
    EXPECT_NE(text.find("pid=\"1F\""), std::string::npos) << text;
    std::string problem;
    const auto back = PairedDevicesFile::parse(text, problem);
    ASSERT_TRUE(back) << problem;
    EXPECT_EQ(*back, entries);
}

TEST(PairedDevicesFile, SkipsIncompleteElementsAndReadsPidsAsHexadecimal) {
    std::string problem;
    // The first device lacks the interface attribute and is skipped. The second carries an unknown
    // extra attribute and is kept. The other element is ignored, and mixed-case "0aB1" reads as
    // 0x0AB1.
    const auto entries = PairedDevicesFile::parse(
        "<devices><device path=\"a\" pid=\"ff\" name=\"n\" radio=\"r\"/>"
        "<device path=\"b\" pid=\"0aB1\" name=\"n\" radio=\"r\" interface=\"bluetooth\" extra=\"x\"/>"
        "<other/></devices>",
        problem);
    ASSERT_TRUE(entries) << problem;
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].path, "b");
    EXPECT_EQ((*entries)[0].pid, 0x0AB1);
}

TEST(PairedDevicesFile, RefusesDamagedAndHostileDocumentsWhole) {
    const std::string good = "<device path=\"p\" pid=\"1\" name=\"n\" radio=\"r\" interface=\"bluetooth\"/>";
    struct Case {
        const char* what;
        std::string text;
    };
    // The NUL case builds its string with an explicit length of 20 so the embedded zero byte stays
    // in the text instead of ending it.
    const Case cases[] = {
        {"empty", ""},
        {"not XML", "paired devices"},
        {"cut short", "<devices>" + good},
        {"no root", good},
        {"NUL byte", std::string("<devices>\0</devices>", 20)},
        {"pid not hexadecimal", "<devices><device path=\"p\" pid=\"zz\" name=\"n\" radio=\"r\" interface=\"i\"/></devices>"},
        {"pid too large", "<devices><device path=\"p\" pid=\"10000\" name=\"n\" radio=\"r\" interface=\"i\"/></devices>"},
        {"pid empty", "<devices><device path=\"p\" pid=\"\" name=\"n\" radio=\"r\" interface=\"i\"/></devices>"},
        {"NUL through a character reference",
         "<devices><device path=\"&#0;\" pid=\"1\" name=\"n\" radio=\"r\" interface=\"i\"/></devices>"},
        {"deep nesting", std::string(100000, '<') + "devices>"},
        {"deep nesting after a name holding a quote", [] {
             // A quote inside an element name comes before thousands of opening tags, so depth
             // must be limited even after a name a simple scanner might take as an open attribute
             // value.
             std::string t = "<devices><a\">";
             for (int k = 0; k < 86000; ++k) t += "<b>";
             return t;
         }()},
        {"nested elements", "<devices><a><b><c><d><e/></d></c></b></a></devices>"},
        {"document type", "<!DOCTYPE devices [<!ENTITY x \"y\">]><devices/>"},
        {"too large", "<devices>" + std::string(PairedDevicesFile::kMaxFileSize, ' ') + "</devices>"},
        {"too many devices", [&] {
             std::string t = "<devices>";
             // Using <= adds kMaxEntries + 1 devices, one over the limit.
             for (std::size_t k = 0; k <= PairedDevicesFile::kMaxEntries; ++k) t += good;
             return t + "</devices>";
         }()},
        {"attribute too long",
         "<devices><device path=\"" + std::string(PairedDevicesFile::kMaxText + 1, 'p') +
             "\" pid=\"1\" name=\"n\" radio=\"r\" interface=\"i\"/></devices>"},
    };
    // Each refusal must also give a reason, so an empty problem counts as a failure even when
    // parse returns false.
    for (const auto& c : cases) {
        std::string problem;
        EXPECT_FALSE(PairedDevicesFile::parse(c.text, problem)) << c.what;
        EXPECT_FALSE(problem.empty()) << c.what;
    }
}

}  // namespace
}  // namespace devio
