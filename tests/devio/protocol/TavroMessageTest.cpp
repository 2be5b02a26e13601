/*
 * Checks, each through a table of cases, the helpers an exchange is built from. It covers how a
 * request frame is laid out, when a report answers a request, how error replies map to ErrorCode
 * values, how cached replies and software ids are reused, and how the exchange mutex is named.
 */
#include "devio/protocol/TavroMessage.h"

#include <gtest/gtest.h>

#include <atomic>

#include "devio/protocol/ExchangeMutexName.h"
#include "devio/protocol/ReplyCache.h"
#include "devio/protocol/SwidTracker.h"

namespace devio {
namespace {

using Bytes = std::vector<Byte>;

// Byte 3 holds the function in its high nibble and the swid in its low one, so function 1 with
// swid 0x0A gives 0x1A. A frame of seven bytes or fewer keeps the 0x10 header, a longer one gets
// 0x11, and parameters are never padded.
TEST(TavroMessageTest, RequestFraming) {
    struct Case {
        const char* name;
        Byte index;
        int function;
        int swid;
        Bytes params;
        Bytes expected;
    } cases[] = {
        {"seven bytes stay short", 0x00, 1, 0x0A, {0x00, 0x00, 0x5A}, {0x10, 0xFF, 0x00, 0x1A, 0x00, 0x00, 0x5A}},
        {"eight bytes become long", 0x05, 2, 0x01, {1, 2, 3, 4}, {0x11, 0xFF, 0x05, 0x21, 1, 2, 3, 4}},
        {"function 3 swid 15", 0x02, 3, 15, {}, {0x10, 0xFF, 0x02, 0x3F}},
        {"no padding at this layer", 0x01, 0, 1, {9}, {0x10, 0xFF, 0x01, 0x01, 9}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TavroMessage::request(c.index, c.function, c.swid, c.params), c.expected) << c.name;
    }
}

// An error reply, 0x8F for 1.0 or 0xFF for 2.0 in byte 2, echoes the request's bytes 2 and 3 in
// its bytes 3 and 4. Only the 1.0 kind may come from index 0x00 in answer to a 0xFF request. The
// match list names parameter positions that must also agree: {2} compares byte 6. Bytes past
// either end read as zero.
TEST(TavroMessageTest, ReportMatching) {
    const Bytes protocolRequest{0x10, 0xFF, 0x00, 0x1F, 0x00, 0x00, 0x5A};
    const Bytes featureRequest{0x10, 0xFF, 0x03, 0x2A, 0x01, 0x02, 0x03};
    struct Case {
        const char* name;
        Bytes report;
        Bytes request;
        std::vector<int> matchList;
        bool answers;
    } cases[] = {
        {"1.0 error reply, index 0x00 answers 0xFF", {0x10, 0x00, 0x8F, 0x00, 0x1F, 0x01, 0x00}, protocolRequest, {}, true},
        {"1.0 error reply, same index", {0x10, 0xFF, 0x8F, 0x00, 0x1F, 0x01, 0x00}, protocolRequest, {}, true},
        {"1.0 error reply, other device index", {0x10, 0x02, 0x8F, 0x00, 0x1F, 0x01, 0x00}, protocolRequest, {}, false},
        {"1.0 error reply, other function", {0x10, 0xFF, 0x8F, 0x00, 0x2F, 0x01, 0x00}, protocolRequest, {}, false},
        {"2.0 error reply", {0x10, 0xFF, 0xFF, 0x03, 0x2A, 0x05, 0x00}, featureRequest, {}, true},
        {"2.0 error reply, index 0x00 does not answer", {0x10, 0x00, 0xFF, 0x03, 0x2A, 0x05, 0x00}, featureRequest, {}, false},
        {"2.0 error reply, other swid", {0x10, 0xFF, 0xFF, 0x03, 0x2B, 0x05, 0x00}, featureRequest, {}, false},
        {"header match, empty match list", {0x11, 0xFF, 0x03, 0x2A, 9, 9, 9}, featureRequest, {}, true},
        {"other function", {0x10, 0xFF, 0x03, 0x3A, 1, 2, 3}, featureRequest, {}, false},
        {"other swid", {0x10, 0xFF, 0x03, 0x25, 1, 2, 3}, featureRequest, {}, false},
        {"ping echo matches", {0x10, 0xFF, 0x00, 0x1F, 4, 0, 0x5A}, protocolRequest, {2}, true},
        {"ping echo differs", {0x10, 0xFF, 0x00, 0x1F, 4, 0, 0x5B}, protocolRequest, {2}, false},
        {"payload beyond the end reads as zero", {0x10, 0xFF, 0x03, 0x2A, 1, 2, 3, 0}, featureRequest, {5}, true},
        {"header beyond the end reads as zero", {0x10, 0xFF}, {0x10, 0xFF, 0x00, 0x00}, {}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(TavroMessage::answers(c.report, c.request, c.matchList), c.answers) << c.name;
}

// Byte 5 of an error reply is the device's code. Under 0x8F, codes up to 13 map to 8 plus the code
// and higher ones to 21. Under 0xFF, codes up to 10 map to 44 plus the code and higher ones to 54.
TEST(TavroMessageTest, ErrorReplyMapping) {
    struct Case {
        Byte kind;
        Byte code;
        ErrorCode expected;
    } cases[] = {
        {0x8F, 0, static_cast<ErrorCode>(8)},   {0x8F, 1, static_cast<ErrorCode>(9)},
        {0x8F, 3, static_cast<ErrorCode>(11)},  {0x8F, 12, static_cast<ErrorCode>(20)},
        {0x8F, 13, static_cast<ErrorCode>(21)}, {0x8F, 255, static_cast<ErrorCode>(21)},
        {0xFF, 0, static_cast<ErrorCode>(44)},  {0xFF, 5, static_cast<ErrorCode>(49)},
        {0xFF, 9, static_cast<ErrorCode>(53)},  {0xFF, 10, static_cast<ErrorCode>(54)},
        {0xFF, 200, static_cast<ErrorCode>(54)},
    };
    for (const auto& c : cases) {
        const Bytes report{0x10, 0xFF, c.kind, 0x02, 0x1A, c.code, 0x00};
        EXPECT_TRUE(TavroMessage::is_error_reply(report));
        EXPECT_EQ(TavroMessage::error_code(report), c.expected) << int(c.kind) << "/" << int(c.code);
        EXPECT_EQ(TavroMessage::device_error_byte(report), c.code);
    }
    // A three-byte report, and a report whose byte 2 is neither error kind, are not error replies.
    EXPECT_FALSE(TavroMessage::is_error_reply({0x10, 0xFF, 0x8F}));
    EXPECT_FALSE(TavroMessage::is_error_reply({0x10, 0xFF, 0x02, 0x1A, 0, 0, 0}));
}

// Stored entries are keyed with the swid in byte 3 set to 0x0A. A lookup for the same function
// under swid 0x0C therefore hits, and the reply comes back with 0x0C in byte 3, whereas function 1
// (0x13) misses. cacheable refuses byte 2 values of 0x80 and 0x81 and accepts 0x7F.
TEST(TavroMessageTest, ReplyCacheNormalisesSwidAndSkipsRegisterCommands) {
    ReplyCache cache;
    const Bytes request{0x10, 0xFF, 0x01, 0x03, 0x00, 0x00, 0x00};
    cache.store(request, {0x10, 0xFF, 0x01, 0x03, 0x07, 0x00, 0x00});
    EXPECT_TRUE(cache.dirty());
    const auto hit = cache.lookup({0x10, 0xFF, 0x01, 0x0C, 0x00, 0x00, 0x00}, 0x0C);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(*hit, (Bytes{0x10, 0xFF, 0x01, 0x0C, 0x07, 0x00, 0x00}));
    EXPECT_EQ(cache.entries().begin()->first[3], 0x0A);
    EXPECT_FALSE(cache.lookup({0x10, 0xFF, 0x01, 0x13, 0x00, 0x00, 0x00}, 3).has_value());
    EXPECT_FALSE(ReplyCache::cacheable({0x10, 0xFF, 0x81, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_FALSE(ReplyCache::cacheable({0x10, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(ReplyCache::cacheable({0x10, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x00}));
}

// Each tracker starts with swid 12. apply_switch does nothing until request_switch has been
// called; it then picks the value whose last foreign sighting is oldest and clears the request.
// Never-seen values count as oldest and ties go to the highest, so with 1 to 15 seen and then 1
// again, 2 is the oldest.
TEST(TavroMessageTest, SwidSwitchPicksTheLeastRecentlySeen) {
    struct Case {
        const char* name;
        std::vector<int> foreign;
        int expected;
    } cases[] = {
        {"never seen values count as 0, highest wins", {12}, 15},
        {"15 seen: 14 is the highest unseen", {15, 12}, 14},
        {"all seen: the oldest wins", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1}, 2},
    };
    for (const auto& c : cases) {
        SwidTracker tracker;
        std::atomic<int> swid{12};
        for (int s : c.foreign) tracker.note_foreign(s);
        EXPECT_FALSE(tracker.apply_switch(swid)) << c.name;
        tracker.request_switch();
        EXPECT_TRUE(tracker.apply_switch(swid)) << c.name;
        EXPECT_EQ(swid.load(), c.expected) << c.name;
        EXPECT_FALSE(tracker.switch_requested()) << c.name;
    }
}

// Names are devio_0x followed by the pid in lowercase hex without padding. In these cases, bus
// type 1 and pids 0x0010 and 0x0012 share one fixed name instead. A non-empty scope is put in
// front, followed by a space.
TEST(TavroMessageTest, ExchangeMutexNames) {
    struct Case {
        std::uint16_t pid;
        int busType;
        const char* scope;
        const char* expected;
    } cases[] = {
        {0x0001, 0, "", "devio_0x1"},  {0x00AB, 0, "", "devio_0xab"},  {0xC52B, 3, "", "devio_0xc52b"},
        {0x0001, 1, "", "BrisVarnel"}, {0x0010, 0, "", "BrisVarnel"}, {0x0012, 0, "", "BrisVarnel"},
        {0x0013, 0, "", "devio_0x13"},
        // A host of this process only: never the name a real device has.
        {0x0002, 0, "sim-0123", "sim-0123 devio_0x2"}, {0x0010, 0, "replay-4567", "replay-4567 BrisVarnel"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExchangeMutexName::for_device(c.pid, c.busType, c.scope), c.expected) << c.scope << ' ' << c.pid;
    }
}

}  // namespace
}  // namespace devio
