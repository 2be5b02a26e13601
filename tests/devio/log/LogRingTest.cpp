/*
 * Exercises LogRing, which holds records in two bounded rings: one of entries and one of text
 * bytes, sized in that order by the constructor. A writer calls reserve with a length, fills
 * textFor(slot) and then calls publish. The reader's take hands records over in reservation order,
 * and closeIfEmpty shuts the ring to writers once nothing is queued. The tests follow what reserve
 * and take report in each state and what usage counts.
 */
#include "devio/log/LogRing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace devio {
namespace {

class LogRingTest : public ::testing::Test {
protected:
    // Reserves and publishes a record whose text is exactly length bytes.
    LogRing::Reserve put(LogRing& ring, std::uint32_t length, char fill, LogRing::Slot* out = nullptr) {
        LogRing::Slot slot{};
        // commits_ counts runs of the callback given to reserve; a refused reservation leaves it
        // unchanged.
        const auto result = ring.reserve(length, slot, [this] { ++commits_; });
        if (result != LogRing::Reserve::Reserved) return result;
        std::string text(length, fill);
        // The last byte is the terminator, so take hands back length minus one visible characters,
        // such as 149 for a 150-byte record.
        text.back() = '\0';
        std::copy(text.begin(), text.end(), ring.textFor(slot));
        ring.publish(slot, 1, 2, 3, 4, length);
        if (out != nullptr) *out = slot;
        return result;
    }
    LogRing::Take take(LogRing& ring, std::string* text = nullptr) {
        return ring.take([&](const LogRing::Entry&, const char* t) {
            if (text != nullptr) *text = t;
        });
    }
    int commits_ = 0;
};

// Each 150-byte record is taken before the next, so the third would start at 300 in a 400-byte
// ring; with only 100 bytes left there, it wraps to offset 0 and the skipped 100 go into
// slot.skip.
TEST_F(LogRingTest, RecordThatDoesNotFitBeforeTheEndGoesToOffsetZero) {
    LogRing ring(8, 400);
    std::string text;
    ASSERT_EQ(put(ring, 150, 'a'), LogRing::Reserve::Reserved);
    ASSERT_EQ(take(ring), LogRing::Take::Taken);
    ASSERT_EQ(put(ring, 150, 'b'), LogRing::Reserve::Reserved);
    ASSERT_EQ(take(ring), LogRing::Take::Taken);
    // 100 bytes are left before the end: the next 150 go to offset 0.
    LogRing::Slot slot{};
    ASSERT_EQ(put(ring, 150, 'c', &slot), LogRing::Reserve::Reserved);
    EXPECT_EQ(slot.offset, 0u);
    EXPECT_EQ(slot.skip, 100u);
    EXPECT_EQ(ring.usage().bytes, 250u);  // the skipped tail counts as used
    ASSERT_EQ(take(ring, &text), LogRing::Take::Taken);
    EXPECT_EQ(text, std::string(149, 'c'));
    EXPECT_EQ(ring.usage().bytes, 0u);  // and is released with the record
    EXPECT_EQ(ring.usage().entries, 0u);
    EXPECT_EQ(take(ring), LogRing::Take::Empty);
}

// With six entries only four records can be reserved, because the fifth is refused while two
// entries remain free; one take makes room again.
TEST_F(LogRingTest, EntryRingKeepsTwoInReserve) {
    LogRing ring(6, 10000);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(put(ring, 10, 'x'), LogRing::Reserve::Reserved);
    EXPECT_EQ(put(ring, 10, 'x'), LogRing::Reserve::Full);
    EXPECT_EQ(commits_, 4);  // nothing runs before the exchange of a refused record
    ASSERT_EQ(take(ring), LogRing::Take::Taken);
    EXPECT_EQ(put(ring, 10, 'x'), LogRing::Reserve::Reserved);
}

TEST_F(LogRingTest, TextRingKeepsHundredBytesInReserve) {
    LogRing ring(100, 1000);
    ASSERT_EQ(put(ring, 500, 'x'), LogRing::Reserve::Reserved);
    EXPECT_EQ(put(ring, 400, 'y'), LogRing::Reserve::Full);      // 500 used >= 1000 - 400 - 100
    EXPECT_EQ(put(ring, 399, 'y'), LogRing::Reserve::Reserved);  // 500 < 1000 - 399 - 100
}

// The reader stops at the first record not yet published, even though a later one is complete;
// once it is published, both come out in reservation order.
TEST_F(LogRingTest, ReservedButUnpublishedRecordStopsTheReader) {
    LogRing ring(8, 1000);
    LogRing::Slot first{};
    ASSERT_EQ(ring.reserve(10, first, [] {}), LogRing::Reserve::Reserved);
    ASSERT_EQ(put(ring, 10, 'b'), LogRing::Reserve::Reserved);
    EXPECT_EQ(take(ring), LogRing::Take::Incomplete);
    // Ten bytes are copied: nine letters and the literal's terminator, matching the length passed
    // to publish.
    std::copy_n("aaaaaaaaa", 10, ring.textFor(first));
    ring.publish(first, 0, 0, 0, 0, 10);
    std::string text;
    ASSERT_EQ(take(ring, &text), LogRing::Take::Taken);
    EXPECT_EQ(text, "aaaaaaaaa");
    ASSERT_EQ(take(ring, &text), LogRing::Take::Taken);
    EXPECT_EQ(text, std::string(9, 'b'));
}

// closeIfEmpty fails while a record is queued and succeeds after it is taken; from then on reserve
// reports Closed and take reports Empty.
TEST_F(LogRingTest, ClosedRingRefusesWritersOnlyWhenEmpty) {
    LogRing ring(8, 1000);
    ASSERT_EQ(put(ring, 10, 'a'), LogRing::Reserve::Reserved);
    EXPECT_FALSE(ring.closeIfEmpty());
    ASSERT_EQ(take(ring), LogRing::Take::Taken);
    EXPECT_TRUE(ring.closeIfEmpty());
    EXPECT_EQ(put(ring, 10, 'a'), LogRing::Reserve::Closed);
    EXPECT_EQ(take(ring), LogRing::Take::Empty);
}

TEST_F(LogRingTest, TakenRecordsKeepTheirRoomUntilReleased) {
    LogRing ring(6, 10000);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(put(ring, 10, 'x'), LogRing::Reserve::Reserved);
    const auto ignore = [](const LogRing::Entry&, const char*) {};
    // Passing false to take keeps the taken records' room held: the reader's usage drops to two at
    // once, but writers still see four entries until release.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(ring.take(ignore, false), LogRing::Take::Taken);
    EXPECT_EQ(ring.usage().entries, 2u);  // the reader's own view moves on at once
    EXPECT_EQ(put(ring, 10, 'x'), LogRing::Reserve::Full);
    ring.release();
    EXPECT_EQ(put(ring, 10, 'x'), LogRing::Reserve::Reserved);
    EXPECT_EQ(put(ring, 10, 'x'), LogRing::Reserve::Reserved);
    EXPECT_EQ(put(ring, 10, 'x'), LogRing::Reserve::Full);
}

// hasPending counts a record from its reservation, not from publish, and stays false after the
// ring is closed.
TEST_F(LogRingTest, PendingUntilTheLastReservedRecordIsTaken) {
    LogRing ring(8, 1000);
    EXPECT_FALSE(ring.hasPending());
    LogRing::Slot slot{};
    ASSERT_EQ(ring.reserve(10, slot, [] {}), LogRing::Reserve::Reserved);
    EXPECT_TRUE(ring.hasPending());  // reserved, not yet complete
    ring.publish(slot, 0, 0, 0, 0, 10);
    ASSERT_EQ(take(ring), LogRing::Take::Taken);
    EXPECT_FALSE(ring.hasPending());
    EXPECT_TRUE(ring.closeIfEmpty());
    EXPECT_FALSE(ring.hasPending());
}

}  // namespace
}  // namespace devio
