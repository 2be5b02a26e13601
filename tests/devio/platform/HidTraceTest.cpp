// The HID trace format: texts as tokens, reduced paths, a recording over the
// simulated host read back by the parser, and the parser's answer to bad
// input (a line-numbered error, never a crash).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "devio/platform/HidText.h"
#include "devio/platform/HidTraceParser.h"
#include "devio/platform/HidTracePathReducer.h"
#include "devio/platform/HidTraceText.h"
#include "devio/platform/RecordingHidHost.h"
#include "sim/SimHost.h"

namespace devio {
namespace {

// Covers the empty text, control bytes, multibyte UTF-8 and path-like strings: each must yield a
// non-empty token free of space, tab and newline, and untoken must return the exact original.
TEST(HidTraceText, TokensRoundTripWithoutSpacesOrControlBytes) {
    for (const std::string text : {"", "-", "plain", "two words", "100%", "tab\there", "caf\xc3\xa9", "line\n",
                                   "sim#hid#vid_1209&pid_0001&mi_01#1", "hid\\vid_1209"}) {
        const std::string token = HidTraceText::token(text);
        EXPECT_FALSE(token.empty());
        EXPECT_EQ(token.find_first_of(" \t\n"), std::string::npos) << token;
        EXPECT_EQ(HidTraceText::untoken(token), text) << token;
    }
    // A space becomes a percent escape.
    EXPECT_EQ(HidTraceText::token("r88 vanta"), "r88%20vanta");
    // untoken's result is false for an empty token, a lone or incomplete escape, and non-hex
    // escape digits.
    for (const char* bad : {"", "%", "%2", "%zz", "a%2"}) EXPECT_FALSE(HidTraceText::untoken(bad)) << bad;
}

// Sysfs paths collapse to /sys/.../ plus their last component, while other paths pass through
// unchanged.
TEST(HidTracePathReducer, KeepsWhatTellsNodesApartAndNothingAboutTheMachine) {
    struct Case {
        const char* host;
        const char* reduced;
    };
    const Case cases[] = {
        {"/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.1/0003:1209:0001.0007/hidraw/hidraw3",
         "/sys/.../0003:1209:0001.0007/hidraw/hidraw3"},
        {"/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2", "/sys/.../1-2"},
        {"/dev/hidraw3", "/dev/hidraw3"},
        {"sim#hid#vid_1209&pid_0001&mi_01#1", "sim#hid#vid_1209&pid_0001&mi_01#1"},
    };
    // The same reducer is used throughout because it remembers earlier results across calls.
    HidTracePathReducer reducer;
    for (const Case& c : cases) EXPECT_EQ(reducer.reduce(c.host), c.reduced);
    // Another machine path with the same last part stays distinct, and stable.
    EXPECT_EQ(reducer.reduce("/sys/devices/platform/other/1-2"), "/sys/.../1-2#2");
    // The path that first took a last component keeps the bare form even after another path
    // collided with it and got "#2".
    EXPECT_EQ(reducer.reduce("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2"), "/sys/.../1-2");
}

// Drives the simulated host through the recording host: enumerate, open, attribute, capability and
// product queries, a write, a read and a failing open. It then parses the recorded text and checks
// the facts against what the handle returned.
TEST(HidTraceRecording, RecordsTheSimulatedMouseSoThatTheParserReadsItsFactsBack) {
    auto sim = std::make_shared<sim::SimHost>();
    std::string text;
    // A source text with a line break stays one comment line of the header.
    auto writer = std::make_shared<HidTraceWriter>(
        [&text](std::string_view lines) {
            // Collects every chunk the writer emits into text, which is parsed below.
            text += lines;
            return true;
        },
        "the simulated host\n0.000001 removal sim#x");
    RecordingHidHost host(sim, writer);
    const HidEnumeration nodes = host.enumerate();
    ASSERT_TRUE(nodes.ok);
    ASSERT_FALSE(nodes.nodes.empty());
    const std::string path = nodes.nodes.back().path;  // the vendor interface
    auto opened = host.open(path);
    ASSERT_TRUE(opened.ok());
    IHidHandle& handle = **opened.value;
    const auto attributes = handle.attributes();
    const auto caps = handle.capabilities();
    const auto product = handle.productString();
    // Goes through the recording host, and the same bytes must come back as the trace's write
    // step.
    const std::vector<std::uint8_t> ping{0x10, 0xff, 0x00, 0x1c, 0x00, 0x00, 0x5a};
    ASSERT_EQ(handle.write(ping, std::chrono::milliseconds(1000)).status, HidIoStatus::Ok);
    const HidReadResult answer = handle.read(64, std::chrono::milliseconds(5000));
    ASSERT_EQ(answer.status, HidIoStatus::Ok);
    handle.close();
    // A failed open is also recorded: the trace gets a node for this path whose opens list holds
    // that HostError.
    EXPECT_FALSE(host.open("sim#no-such-node").ok());

    // The newline in the source text is replaced by a space in the header comment, so "0.000001
    // removal sim#x" cannot be read back as a record.
    EXPECT_NE(text.find("\n# recorded from the simulated host 0.000001 removal sim#x\n"), std::string::npos) << text;
    const HidTraceParseResult parsed = HidTraceParser::parse(text);
    ASSERT_TRUE(parsed.trace) << parsed.error << "\n" << text;
    const HidTrace& trace = *parsed.trace;
    const HidTraceNode& node = trace.nodes.at(path);
    // Parsed attributes, product string and per-collection caps must equal what the live handle
    // reported.
    EXPECT_EQ(node.attributes->value->productId, attributes.value->productId);
    EXPECT_EQ(node.attributes->value->version, attributes.value->version);
    EXPECT_EQ(node.product->value, product.value);
    ASSERT_EQ(node.caps->collections.size(), caps.collections.size());
    for (std::size_t i = 0; i < caps.collections.size(); ++i) {
        EXPECT_EQ(node.caps->collections[i].outputReportLength, caps.collections[i].outputReportLength);
        EXPECT_EQ(node.caps->collections[i].usage, caps.collections[i].usage);
        EXPECT_EQ(node.caps->collections[i].outputValueCaps.size(), caps.collections[i].outputValueCaps.size());
    }
    EXPECT_EQ(trace.nodes.at("sim#no-such-node").opens, std::vector<HostError>{2});
    // Exactly one write was recorded, and it produced one of the three steps.
    ASSERT_EQ(trace.writes, 1u);
    ASSERT_EQ(trace.steps.size(), 3u);  // enumerate, write, read
    EXPECT_EQ(trace.steps[1].bytes, ping);
    EXPECT_EQ(trace.steps[2].kind, HidTraceStepKind::Read);
    // The read step keeps the data the handle actually returned.
    EXPECT_EQ(trace.steps[2].bytes, answer.data);
}

TEST(HidTraceParser, ReadsOnlyOneHandleOfANodeBetweenTwoWrites) {
    // h1 and h2 are both open on path p. After the write, h2 reads first, so only h2's reads
    // become steps. h1's read is dropped, leaving the write plus h2's two reads, and the last step
    // is h2's 10 02.
    const auto parsed = HidTraceParser::parse(
        "r88-hid-trace 1\n"
        "0.000001 open p ok h1\n"
        "0.000002 open p ok h2\n"
        "0.000003 write h1 ok 10 ff\n"
        "0.000004 read h2 ok 10 01\n"
        "0.000005 read h1 ok 10 01\n"
        "0.000006 read h2 ok 10 02\n");
    ASSERT_TRUE(parsed.trace) << parsed.error;
    ASSERT_EQ(parsed.trace->steps.size(), 3u);
    EXPECT_EQ(parsed.trace->steps[2].bytes, (std::vector<std::uint8_t>{0x10, 0x02}));
}

// A named trace text and the exact error the parser must give for it.
struct BadTrace {
    const char* name;
    std::string text;
    std::string error;
};

class HidTraceParserErrors : public ::testing::TestWithParam<BadTrace> {};

TEST_P(HidTraceParserErrors, NameTheLineAndTheFault) {
    const auto parsed = HidTraceParser::parse(GetParam().text);
    // A rejected trace yields no trace at all, only the error.
    EXPECT_FALSE(parsed.trace);
    EXPECT_EQ(parsed.error, GetParam().error);
}

const std::string kHead = "r88-hid-trace 1\n";

// BadTime has only one fractional digit where seconds.micros is expected. CollectionWithoutCaps
// announces 0 collections and then sends one. MissingArgument gives attributes only four of its
// arguments. LongLine is kMaxLineBytes of 'p' plus the record name, over the limit.
INSTANTIATE_TEST_SUITE_P(
    Inputs, HidTraceParserErrors,
    ::testing::Values(
        BadTrace{"Empty", "", "line 1: not a HID trace (the first line must be 'r88-hid-trace 1')"},
        BadTrace{"OldTrafficFormat", "+0.000001 W pid=0x0001 p 10\n",
                 "line 1: not a HID trace (the first line must be 'r88-hid-trace 1')"},
        BadTrace{"LaterVersion", "r88-hid-trace 2\n", "line 1: trace format version 2 is not supported (this program reads 1)"},
        BadTrace{"BadTime", kHead + "1.5 monitor ok\n", "line 2: bad time '1.5' (seconds.micros expected)"},
        BadTrace{"TimeBackwards", kHead + "0.000002 monitor ok\n0.000001 monitor ok\n", "line 3: the time goes backwards"},
        BadTrace{"UnknownRecord", kHead + "0.000001 frobnicate\n", "line 2: unknown record 'frobnicate'"},
        BadTrace{"WriteOnUnopenedHandle", kHead + "0.000001 write h3 ok 10\n", "line 2: handle h3 was never opened"},
        BadTrace{"HandleOpenedTwice", kHead + "0.000001 open p ok h1\n0.000002 open q ok h1\n",
                 "line 3: bad or reused handle 'h1'"},
        BadTrace{"BadByte", kHead + "0.000001 open p ok h1\n0.000002 write h1 ok 10 fff\n", "line 3: bad byte 'fff'"},
        BadTrace{"EmptyWrite", kHead + "0.000001 open p ok h1\n0.000002 write h1 ok\n", "line 3: a write without bytes"},
        BadTrace{"BadOutcome", kHead + "0.000001 open p ok h1\n0.000002 read h1 lost 10\n", "line 3: bad outcome 'lost'"},
        BadTrace{"BadText", kHead + "0.000001 arrival p%4\n", "line 2: bad text 'p%4'"},
        BadTrace{"ExtraArgument", kHead + "0.000001 removal p q\n", "line 2: unexpected 'q'"},
        BadTrace{"MissingArgument", kHead + "0.000001 attributes p ok 1209 0001\n", "line 2: missing argument 5"},
        BadTrace{"VendorOutOfRange", kHead + "0.000001 attributes p ok 12090 0001 0000\n", "line 2: bad number '12090'"},
        BadTrace{"CollectionWithoutCaps", kHead + "0.000001 caps p ok 0\n0.000002 collection p page=ff00\n",
                 "line 3: more collections than the caps record announced"},
        BadTrace{"CollectionFieldName", kHead + "0.000001 caps p ok 1\n0.000002 collection p pages=ff00\n",
                 "line 3: page=... expected, not 'pages=ff00'"},
        BadTrace{"LongLine", kHead + "0.000001 arrival " + std::string(HidTraceParser::kMaxLineBytes, 'p') + "\n",
                 "line 2: line too long"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace devio
