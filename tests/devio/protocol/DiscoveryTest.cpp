// Feature discovery, the firmware identity check and the persisted reply
// cache, through the whole stack on the simulated R88 mouse.

#include <gtest/gtest.h>

#include <mutex>

#include "devio/features/IFeature0020ConfigChange.h"
#include "devio/protocol/ReplyCacheFile.h"
#include "tests/support/ManualRunLoopQueue.h"
#include "tests/support/TempFolder.h"
#include "tests/support/SimulatedMouse.h"

namespace devio::test {
namespace {

constexpr std::size_t kMouseFeatures = 8;  // root, feature set and six more

// Requests of discovery: root GetFeature and GetProtocolVersion (not a ping), feature set.
bool is_discovery(const Bytes& w) {
    // The function is the high nibble of byte 3; GetProtocolVersion carries 0 in byte 6, while a
    // ping carries a nonzero value there.
    const int function = w[3] >> 4;
    // Index 0 with function 0, or with function 1 and zero data, or any request at index 1.
    return (w[2] == 0x00 && (function == 0 || (function == 1 && w[6] == 0))) || w[2] == 0x01;
}

// Counts firmware-change notifications under a lock, so the count can be read while notifications
// are delivered.
class FirmwareChangeLog : public Subscriber<IDevice::Connect> {
public:
    // Unsubscribes first, so no notification arrives during destruction.
    ~FirmwareChangeLog() override { unsubscribe_all(); }
    void onFirmwareChanged(std::shared_ptr<IDevice>) override {
        std::lock_guard<std::mutex> guard(lock_);
        ++changes_;
    }
    int changes() {
        std::lock_guard<std::mutex> guard(lock_);
        return changes_;
    }

private:
    std::mutex lock_;
    int changes_ = 0;
};

class DiscoveryTest : public ::testing::Test {
protected:
    // Trailing slash, because file names are appended to it directly.
    std::string dir() const { return folder_.path().string() + "/"; }
    std::string cache_file(const std::shared_ptr<Device>& device) const {
        // The file name comes from the device's pid and path inside dir.
        return ReplyCacheFile::device_file(dir(), device->pid(), device->path());
    }
    // Runs the run loop (where the cache-write timer is handled) until the
    // file on disk holds what the device has cached, under its firmware.
    bool file_matches(const std::shared_ptr<Device>& device) {
        return run_loop_.run_until([&] {
            const auto loaded = ReplyCacheFile::load(cache_file(device));
            // The state must be Loaded, the cache non-empty, and entries and firmware equal to the
            // device's.
            return loaded.state == ReplyCacheFile::Loaded::State::Loaded && !device->reply_cache().empty() &&
                   loaded.document.entries == device->reply_cache().entries() &&
                   loaded.document.fw == device->firmware_info();
        });
    }
    // One run: discovery, then the cache file is complete. Returns the firmware identity.
    std::string first_run() {
        // Started with the folder, so the cache file is read from and written to it.
        auto stack = mouse_.start(dir());
        auto device = stack->device();
        EXPECT_TRUE(device);
        if (!device) return {};
        // features() runs a full enumeration: root, feature set and six more give 8.
        EXPECT_EQ(device->features().size(), kMouseFeatures);
        EXPECT_TRUE(file_matches(device));
        return device->firmware_info();
    }

    ManualRunLoopQueue run_loop_;
    TempFolder folder_;
    SimulatedMouse mouse_;
};

TEST_F(DiscoveryTest, SecondStartAnswersDiscoveryFromTheCacheFile) {
    const std::string fw = first_run();
    ASSERT_FALSE(fw.empty());
    EXPECT_EQ(fw, "0U1 27010006") << "type, prefix, version and build of entity 0";

    // Same folder, so this start finds the file the first run wrote.
    auto stack = mouse_.start(dir());
    auto device = stack->device();
    ASSERT_TRUE(device);
    EXPECT_EQ(device->features().size(), kMouseFeatures);
    EXPECT_EQ(stack->writes(is_discovery), 0u) << "every discovery request was answered from the file";
    EXPECT_GT(stack->writes(), 0u) << "the firmware identity is still checked with the device";
    EXPECT_EQ(device->firmware_info(), fw);
}

TEST_F(DiscoveryTest, FileOfOtherFirmwareIsIgnoredAndRewritten) {
    const std::string old = first_run();
    mouse_.state->bcdBuild = 0x0007;  // the mouse was updated between the runs

    auto stack = mouse_.start(dir());
    auto device = stack->device();
    ASSERT_TRUE(device);
    auto changes = std::make_shared<FirmwareChangeLog>();
    // Subscribed before any lookup, so the change raised by the first check is counted.
    ASSERT_TRUE(changes->subscribe(std::static_pointer_cast<IDevice>(device), kDeliveryImmediate, "test"));
    // Discovery finds the cached identity out of date at its first check.
    EXPECT_EQ(device->feature<IFeature0020ConfigChange>(), nullptr);
    // The first lookup's check fails with FwVersionChanged, raises one change and clears the
    // firmware identity and the cache.
    EXPECT_EQ(thread_error().err, FwVersionChanged);
    EXPECT_EQ(changes->changes(), 1);
    EXPECT_TRUE(device->firmware_info().empty());
    EXPECT_TRUE(device->reply_cache().empty()) << "the file's entries are dropped";

    // A second enumeration reads everything from the device again.
    EXPECT_EQ(device->features().size(), kMouseFeatures);
    EXPECT_GT(stack->writes(same_header({0x10, 0xFF, 0x01, 0x10})), 0u) << "enumerated again from the device";
    EXPECT_EQ(device->firmware_info(), "0U1 27010007");
    EXPECT_TRUE(file_matches(device));
    // The file is rewritten under the new firmware.
    EXPECT_NE(ReplyCacheFile::load(cache_file(device)).document.fw, old);
}

TEST_F(DiscoveryTest, FileReadAfterTheFirmwareIsKnownMustMatchIt) {
    {
        // Another firmware's file under this device's name.
        auto stack = mouse_.start("");
        auto device = stack->device();
        ASSERT_TRUE(device);
        // Document under a different firmware, holding one root entry.
        ReplyCacheFile::Document other{"0U1 27010005", device->path(), {}};
        other.entries[{0x10, 0xFF, 0x00, 0x0A, 0x00, 0x20, 0x00}] = {0x10, 0xFF, 0x00, 0x0A, 0x07, 0x00, 0x00};
        std::string problem;
        ASSERT_TRUE(ReplyCacheFile::save(cache_file(device), other, problem)) << problem;
    }
    auto stack = mouse_.start("");
    auto device = stack->device();
    ASSERT_TRUE(device);
    ASSERT_EQ(device->features().size(), kMouseFeatures);
    const auto cached = device->reply_cache().entries();
    // The directory is given only after the firmware is known, so the file is compared with it and
    // dropped.
    stack->manager()->persistent_data_directory(dir());
    EXPECT_EQ(device->reply_cache().entries(), cached) << "nothing was taken from the file";
    // The rejected file is replaced: by the write timer if it fires now, else when the device goes.
    const std::string file = cache_file(device);
    const std::string firmware = device->firmware_info();
    // Releasing the device and the stack writes the cache at the latest.
    device.reset();
    stack.reset();
    EXPECT_EQ(ReplyCacheFile::load(file).document.fw, firmware);
}

TEST_F(DiscoveryTest, FirmwareChangeDuringASession) {
    auto stack = mouse_.start("");
    auto device = stack->device();
    ASSERT_TRUE(device);
    ASSERT_EQ(device->features().size(), kMouseFeatures);
    auto changes = std::make_shared<FirmwareChangeLog>();
    ASSERT_TRUE(changes->subscribe(std::static_pointer_cast<IDevice>(device), kDeliveryImmediate, "test"));

    // Passes while the firmware is unchanged and raises nothing.
    EXPECT_TRUE(device->do_fwcheck()) << "same firmware";
    EXPECT_EQ(changes->changes(), 0);

    // Changed firmware version, which the next check detects.
    mouse_.state->bcdVersion = 0x2801;
    EXPECT_FALSE(device->do_fwcheck());
    EXPECT_EQ(thread_error().err, FwVersionChanged);
    EXPECT_EQ(changes->changes(), 1);
    // The change drops the reply cache and the feature table.
    EXPECT_TRUE(device->reply_cache().empty());
    const std::size_t before = stack->writes();
    EXPECT_EQ(device->features().size(), kMouseFeatures);
    EXPECT_GT(stack->writes(), before) << "the feature table was dropped";
    EXPECT_EQ(device->firmware_info(), "0U1 28010006");
}

TEST_F(DiscoveryTest, AbsentFeatureIsAskedOnceAndNotAfterEnumeration) {
    auto stack = mouse_.start("");
    auto device = stack->device();
    ASSERT_TRUE(device);
    // Counts root GetFeature requests (function 0) for 0x2201.
    const auto asks = [&] {
        return stack->writes([](const Bytes& w) { return w[2] == 0x00 && (w[3] >> 4) == 0 && w[4] == 0x22 && w[5] == 0x01; });
    };
    EXPECT_EQ(device->feature_by_id(0x2201), nullptr);
    EXPECT_EQ(thread_error().err, FeatureNotSupported);
    EXPECT_EQ(asks(), 1u);
    EXPECT_EQ(device->feature_by_id(0x2201), nullptr);
    // A second lookup answers from the cached verdict without writing.
    EXPECT_EQ(asks(), 1u) << "the answer is cached";

    EXPECT_EQ(device->features().size(), kMouseFeatures);
    const std::size_t enumerated = stack->writes();
    // Clearing the cache shows the answer comes from the full feature table, not from a cached
    // reply.
    device->reply_cache().clear();
    EXPECT_EQ(device->feature_by_id(0x2201), nullptr);
    EXPECT_EQ(thread_error().err, FeatureNotSupported);
    EXPECT_EQ(stack->writes(), enumerated) << "after a complete enumeration nothing is asked";
}

TEST_F(DiscoveryTest, Tavro10DeviceAnswersNotTvr20UntilARetry) {
    ProtocolStack stack(std::make_shared<ScriptedModel>(ScriptedModel::Protocol::Tavro10));
    auto device = stack.device();
    ASSERT_TRUE(device);
    // Four discovery entry points, each checked with NotTvr20 after the same single write.
    const struct {
        const char* name;
        std::function<bool()> call;
    } calls[] = {
        {"feature_by_id", [&] { return device->feature_by_id(0x0003) != nullptr; }},
        {"features", [&] { return !device->features().empty(); }},
        {"load_features", [&] { return device->load_features(); }},
        {"load_feature", [&] { return device->load_feature(0x0001, true) != nullptr; }},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(thread_error().err, NotTvr20);
        // The count stays at 1 across all four calls.
        EXPECT_EQ(stack.writes(), 1u) << "asked only the first time";
    }
    EXPECT_FALSE(device->retry_load_feature_root());
    EXPECT_EQ(thread_error().err, NotTvr20);
    // Only the retry writes again, making 2.
    EXPECT_EQ(stack.writes(), 2u);
}

}  // namespace
}  // namespace devio::test
