// The reply cache on disk: when the cache-write timer is armed and what it
// writes, and which file a device's cache is read from.

#include <gtest/gtest.h>

#include <fstream>

#include "devio/protocol/ReplyCacheFile.h"
#include "devio/protocol/ReplyCacheStore.h"
#include "tests/support/ManualRunLoopQueue.h"
#include "tests/support/ManualTimer.h"
#include "tests/support/TestHardware.h"
#include "tests/support/TempFolder.h"

namespace devio::test {
namespace {

using Bytes = std::vector<Byte>;
using State = ReplyCacheFile::Loaded::State;

// The delay the store is given, and so the one each timer start is expected to use.
constexpr int kWriteDelayMs = 250;

// Request/reply pairs as the cache keeps them (swid nibble 0xA).
const ReplyCache::Entries kOwnEntries{
    {{0x10, 0xFF, 0x00, 0x0A, 0x00, 0x03, 0x00}, {0x10, 0xFF, 0x00, 0x0A, 0x02, 0x00, 0x00}}};
const ReplyCache::Entries kGenericEntries{
    {{0x10, 0xFF, 0x00, 0x0A, 0x00, 0x05, 0x00}, {0x10, 0xFF, 0x00, 0x0A, 0x03, 0x00, 0x00}}};

// The store is attached to a manual timer, so each test decides when the write timer fires. The
// write itself happens only when the run loop is pumped.
class ReplyCacheStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(store_.attach_timer(timer_)); }

    std::string dir() const { return folder_.path().string() + "/"; }
    // The device's own cache file, named from the test hardware's product id and path.
    std::string own_file() { return ReplyCacheFile::device_file(dir(), hw_.pid(), hw_.path()); }
    // One more reply for the cache, as an exchange leaves it.
    void exchange(Byte function, Byte param) {
        store_.remember({0x10, 0xFF, 0x02, static_cast<Byte>(function << 4 | 3), param, 0x00, 0x00},
                        {0x10, 0xFF, 0x02, static_cast<Byte>(function << 4 | 3), param, 0x42, 0x00});
    }

    ManualRunLoopQueue run_loop_;  // the timer's event is handled there
    TempFolder folder_;
    TestHardwareDevice hw_{"usb#store-test", 0x00F2};
    ReplyCache cache_;
    std::string firmware_ = "0U1 27010006";
    std::shared_ptr<ManualTimer> timer_ = std::make_shared<ManualTimer>(ReplyCacheStore::kWriteTimerId);
    // Firmware is read through the lambda at write time, so tests can change firmware_ between
    // writes.
    ReplyCacheStore store_{cache_, hw_, std::chrono::milliseconds(kWriteDelayMs), [this] { return firmware_; }};
};

TEST_F(ReplyCacheStoreTest, ChangesWhileAWriteIsPendingRideAlongWithIt) {
    store_.set_directory(dir());
    exchange(0, 1);
    exchange(0, 2);
    EXPECT_EQ(timer_->starts, std::vector<int>{kWriteDelayMs}) << "a second change does not push the write back";
    EXPECT_EQ(ReplyCacheFile::load(own_file()).state, State::Missing) << "nothing is written before the timer runs";

    // fire only queues the timer's event. The file is written by the run loop's run_all, after
    // which the cache is no longer dirty.
    timer_->fire();
    EXPECT_EQ(ReplyCacheFile::load(own_file()).state, State::Missing) << "written on the timer's own thread";
    run_loop_.run_all();
    const auto written = ReplyCacheFile::load(own_file());
    ASSERT_EQ(written.state, State::Loaded);
    EXPECT_EQ(written.document.entries.size(), 2u);
    EXPECT_EQ(written.document.entries, cache_.entries());
    EXPECT_EQ(written.document.fw, firmware_);
    EXPECT_FALSE(cache_.dirty());

    exchange(1, 3);
    EXPECT_EQ(timer_->starts, (std::vector<int>{kWriteDelayMs, kWriteDelayMs}))
        << "a change after the write arms again";
    timer_->fire();
    run_loop_.run_all();
    EXPECT_EQ(ReplyCacheFile::load(own_file()).document.entries.size(), 3u);
}

TEST_F(ReplyCacheStoreTest, NothingIsWrittenWhileTheFirmwareIsUnknown) {
    // A file without its firmware could never be checked against the device when read back.
    store_.set_directory(dir());
    // With an empty firmware, the write is skipped and the entries stay dirty. The next change
    // arms the timer again and writes everything.
    firmware_.clear();
    exchange(0, 1);
    timer_->fire();
    run_loop_.run_all();
    EXPECT_EQ(ReplyCacheFile::load(own_file()).state, State::Missing);
    EXPECT_TRUE(cache_.dirty()) << "what was not written is still to be written";

    firmware_ = "0U1 27010006";
    exchange(0, 2);
    timer_->fire();
    run_loop_.run_all();
    EXPECT_EQ(ReplyCacheFile::load(own_file()).document.fw, firmware_);
    EXPECT_FALSE(cache_.dirty());
}

TEST_F(ReplyCacheStoreTest, DetachedStoreNoLongerHearsItsTimer) {
    store_.set_directory(dir());
    exchange(0, 1);
    timer_->fire();  // its event is queued when the store leaves
    // detach stops the timer. Neither the event queued by the earlier fire nor a later fire writes
    // the file.
    store_.detach();
    EXPECT_FALSE(timer_->running);
    timer_->fire();
    run_loop_.run_all();
    EXPECT_EQ(ReplyCacheFile::load(own_file()).state, State::Missing);
}

TEST(ReplyCacheStoreFilesTest, OwnFileFirstThenTheProductsWhenAllowed) {
    enum class Own { Missing, Valid, Malformed };
    struct Case {
        const char* name;
        bool generic;
        Own own;
        const ReplyCache::Entries* expected;  // what the cache holds after reading
        bool dirty;                           // the own file is to be written
    } cases[] = {
        {"generic off: the product's file is not read", false, Own::Missing, nullptr, false},
        {"own file missing: the product's file is read", true, Own::Missing, &kGenericEntries, true},
        {"own file wins over the product's", true, Own::Valid, &kOwnEntries, false},
        {"malformed own file: replaced, not taken from the product's", true, Own::Malformed, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string dir = folder.path().string() + "/";
        TestHardwareDevice hw("usb#store-test", 0x00F2);
        const std::string fw = "0U1 27010006";
        const std::string own = ReplyCacheFile::device_file(dir, hw.pid(), hw.path());
        const std::string generic = ReplyCacheFile::generic_file(dir, hw.pid());
        std::string problem;
        // The product's generic file is saved under another path, so reading it shows entries
        // taken from a different device.
        ASSERT_TRUE(ReplyCacheFile::save(generic, {fw, "another path", kGenericEntries}, problem)) << problem;
        if (c.own == Own::Valid) {
            ASSERT_TRUE(ReplyCacheFile::save(own, {fw, hw.path(), kOwnEntries}, problem)) << problem;
        }
        // A truncated own file: its entries are not taken from the product's file, and the cache
        // is marked dirty so the own file gets replaced.
        if (c.own == Own::Malformed) std::ofstream(own) << "<cache fw=";

        ReplyCache cache;
        ReplyCacheStore store(cache, hw, std::chrono::milliseconds(kWriteDelayMs), [&fw] { return fw; });
        store.set_generic(c.generic);
        // The files are read when the directory is set, so set_generic has to come first.
        store.set_directory(dir);
        EXPECT_EQ(cache.entries(), c.expected ? *c.expected : ReplyCache::Entries{});
        EXPECT_EQ(cache.dirty(), c.dirty);

        // The own file always receives the cache's entries. The generic file is rewritten only
        // when generic is on; otherwise it keeps its original entries.
        store.write_files();
        EXPECT_EQ(ReplyCacheFile::load(own).document.entries, cache.entries());
        const ReplyCache::Entries genericAfter = ReplyCacheFile::load(generic).document.entries;
        EXPECT_EQ(genericAfter, c.generic ? cache.entries() : kGenericEntries) << "written only when generic is on";
    }
}

}  // namespace
}  // namespace devio::test
