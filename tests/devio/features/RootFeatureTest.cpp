// Root and feature-set features, the feature base and the registry, against
// a simulated device with a known feature table, through the whole stack.

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "devio/features/IFeature0000Root.h"
#include "devio/features/IFeature0001FeatureSet.h"
#include "devio/protocol/Feature.h"
#include "devio/protocol/FeatureRegistry.h"
#include "tests/support/ProtocolStack.h"

namespace devio::test {
namespace {

// An interface no feature class implements, for a number no class is registered for.
class IFeature7E57Probe : public IFeature {
public:
    // The cast test below asks the device for this interface; the id resolves to a plain Feature
    // that does not derive from it, so the lookup fails.
    static constexpr int kFeatureId = 0x7E57;
};

// Rows read as {id, flags, version}, and the tests take row n as feature index n+1: 0x1B04, the
// third row, answers index 3, and 0x7E57, the fifth, answers index 5. Flag 0x40 decodes as hidden
// and 0x20 as engineering. With the root, the table gives the six features enumerated below.
std::vector<sim::FeatureEntry> table() {
    return {{0x0001, 0x00, 1}, {0x0003, 0x00, 3}, {0x1B04, 0x40, 2}, {0x0005, 0x00, 0}, {0x7E57, 0x20, 1}};
}

// Order in which a notification reaches the subscriber and the subclass.
std::mutex g_order_lock;
// Every thread that calls note() appends here, so readers must hold g_order_lock too, as the
// polling lambda below does.
std::vector<std::string> g_order;

void note(const char* what) {
    std::lock_guard<std::mutex> guard(g_order_lock);
    g_order.push_back(what);
}

// Becomes the 0x1B04 class once the notification test registers a factory for it. Its handler
// records when the feature itself sees a report.
class RecordingFeature : public Feature {
public:
    RecordingFeature(Byte index, std::weak_ptr<IDevice> device) : Feature(0x1B04, index, std::move(device)) {}
    void handleFeatureReport(int, const std::vector<Byte>&) override { note("handler"); }
};

class OrderSubscriber : public Subscriber<IFeature::FeatureReport> {
public:
    // Unsubscribes before the object goes away, so nothing is delivered to it afterwards.
    ~OrderSubscriber() override { unsubscribe_all(); }
    void onFeatureReport(int, const std::vector<Byte>&) override { note("event"); }
};

class RootFeatureTest : public ::testing::Test {
protected:
    // The member initialiser builds the stack, so SetUp only fetches the device and its root.
    // Fetching the root is what loads it, and TargetSwIsReadOnce relies on that.
    void SetUp() override {
        device_ = stack_->device();
        ASSERT_TRUE(device_);
        root_ = device_->feature<IFeature0000Root>();
        ASSERT_TRUE(root_);
    }
    std::size_t protocol_requests() {
        // Counts writes whose byte 2 is 0, whose byte 3 has a high nibble of 1 and whose byte 6 is
        // 0. This is the request TargetSwIsReadOnce expects not to be sent again.
        return stack_->writes([](const Bytes& w) { return w[2] == 0x00 && (w[3] >> 4) == 1 && w[6] == 0; });
    }

    // Held by unique_ptr so a test can destroy the whole stack early while the features it handed
    // out live on.
    std::unique_ptr<ProtocolStack> stack_ = std::make_unique<ProtocolStack>(
        std::make_shared<ScriptedModel>(ScriptedModel::Protocol::Tavro20, kTargetApplicationPid, table()));
    std::shared_ptr<Device> device_;
    std::shared_ptr<IFeature0000Root> root_;
};

TEST_F(RootFeatureTest, GetFeatureDecodesIndexFlagsAndVersion) {
    struct Case {
        int feature;
        int index;
        bool obsolete, hidden, engineering;
        int version;
    } cases[] = {
        {0x7E57, 5, false, false, true, 1},
        {0x1B04, 3, false, true, false, 2},
        {0x2201, 0, false, false, false, 0},
    };
    for (const auto& c : cases) {
        int index = -1, version = -1;
        bool obsolete = true, hidden = true, engineering = false;
        // Each output starts opposite to most expected values, so it must be written. An absent id
        // (0x2201) reads as index 0, no flags and version 0 rather than failing.
        ASSERT_TRUE(root_->GetFeature(c.feature, &index, &obsolete, &hidden, &engineering, &version, false));
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(obsolete, c.obsolete);
        EXPECT_EQ(hidden, c.hidden);
        EXPECT_EQ(engineering, c.engineering);
        EXPECT_EQ(version, c.version);
    }
    // Every output pointer may be null and the call still succeeds.
    EXPECT_TRUE(root_->GetFeature(0x0003, nullptr, nullptr, nullptr, nullptr, nullptr, false)) << "null outputs";
}

TEST_F(RootFeatureTest, FeatureSetEnumerates) {
    auto set = device_->feature<IFeature0001FeatureSet>();
    ASSERT_TRUE(set);
    int count = 0;
    ASSERT_TRUE(set->GetCount(&count));
    // The count leaves out the root: five table rows, while features() below reports six.
    EXPECT_EQ(count, 5);
    int id = 0, version = 0;
    bool engineering = true, swHidden = false, obsolete = true;
    // Slot 3 of the feature set is the 0x1B04 row, whose flags 0x40 decode as software-hidden
    // only.
    ASSERT_TRUE(set->GetFeatureID(3, &id, &engineering, &swHidden, &obsolete, &version));
    EXPECT_EQ(id, 0x1B04);
    EXPECT_TRUE(swHidden);
    EXPECT_FALSE(engineering);
    EXPECT_FALSE(obsolete);
    EXPECT_EQ(version, 2);
}

TEST_F(RootFeatureTest, TargetSwIsReadOnce) {
    // Taken after SetUp, so the reads made while loading the root are already counted; the two
    // TargetSw calls must add none.
    const std::size_t before = protocol_requests();
    Byte protocol = 0;
    int target = -1;
    ASSERT_TRUE(root_->TargetSw(&protocol, &target));
    ASSERT_TRUE(root_->TargetSw(&protocol, &target));
    EXPECT_EQ(protocol, sim::Tavro20Model::kProtocolNumber);
    EXPECT_EQ(target, sim::Tavro20Model::kTargetSoftware);
    EXPECT_EQ(protocol_requests(), before) << "loading the root already read it";
}

TEST_F(RootFeatureTest, AbsentFeatureIsNotSupported) {
    const std::size_t before = stack_->writes();
    // The first lookup of an unknown id asks the root and fails with FeatureNotSupported.
    EXPECT_EQ(device_->feature_by_id(0x2201), nullptr);
    EXPECT_EQ(thread_error().err, FeatureNotSupported);
    EXPECT_GT(stack_->writes(), before) << "the root was asked";
    // Listing features enumerates the whole table (the root plus five rows). After that, a lookup
    // of an absent id is answered from the list without any write.
    EXPECT_EQ(device_->features().size(), 6u);
    const std::size_t enumerated = stack_->writes();
    EXPECT_EQ(device_->feature_by_id(0x2201), nullptr);
    EXPECT_EQ(thread_error().err, FeatureNotSupported);
    EXPECT_EQ(stack_->writes(), enumerated) << "after enumeration nothing is asked";
}

TEST_F(RootFeatureTest, UnregisteredNumberGetsAPlainFeature) {
    ASSERT_FALSE(FeatureRegistry::registered(0x7E57));
    // No class is registered for this id, so the device builds a plain Feature carrying the
    // table's index, flags and version.
    auto plain = device_->feature_by_id(0x7E57);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->featureId(), 0x7E57);
    EXPECT_EQ(plain->featureIndex(), 5);
    EXPECT_TRUE(plain->engineering());
    EXPECT_FALSE(plain->hidden());
    EXPECT_EQ(plain->version(), 1);
    std::vector<Byte> reply;
    ASSERT_TRUE(plain->sendFeatureCommand(2, {7, 8, 9}, reply, false));
    // The simulated device answers with the parameters first, so the first three reply bytes match
    // what was sent.
    EXPECT_EQ(std::vector<Byte>(reply.begin(), reply.begin() + 3), (std::vector<Byte>{7, 8, 9}));

    // feature<T>() finds the plain Feature but cannot cast it to the probe interface. It returns
    // null with Failure and a fixed message.
    EXPECT_EQ(device_->feature<IFeature7E57Probe>(), nullptr);
    EXPECT_EQ(thread_error().err, Failure);
    ASSERT_NE(thread_error().str, nullptr);
    EXPECT_STREQ(thread_error().str, "cannot cast feature to proper type");
}

TEST_F(RootFeatureTest, NotificationReachesSubscribersBeforeTheSubclass) {
    // Registered before the first lookup, so the object made for 0x1B04 is a RecordingFeature.
    FeatureRegistry::registerFeature(0x1B04, [](Byte index, std::weak_ptr<IDevice> device) {
        return std::make_shared<RecordingFeature>(index, std::move(device));
    });
    auto feature = device_->feature_by_id(0x1B04);
    ASSERT_TRUE(feature);
    auto subscriber = std::make_shared<OrderSubscriber>();
    ASSERT_TRUE(subscriber->subscribe(feature, kDeliveryImmediate, "test"));
    // The notification is addressed to index 3, the 0x1B04 row. Delivery may come from another
    // thread, hence the polling under the lock.
    ASSERT_TRUE(stack_->host().inject(stack_->serial(), sim::TavroFrame::notification(0xFF, 3, 1, {0x01})));
    ASSERT_TRUE(eventually([] {
        std::lock_guard<std::mutex> guard(g_order_lock);
        return g_order.size() == 2;
    }));
    // Subscribers hear the report before the feature's own handler runs.
    EXPECT_EQ(g_order, (std::vector<std::string>{"event", "handler"}));
}

TEST_F(RootFeatureTest, FeatureOutlivingItsDeviceReportsDeviceRemoved) {
    auto feature = device_->feature_by_id(0x0003);
    ASSERT_TRUE(feature);
    // Every owner of the device is dropped, leaving only the feature with its weak link. Each
    // command must then fail with DeviceRemoved, and device() gives null.
    device_.reset();
    root_.reset();
    stack_.reset();
    std::vector<Byte> reply;
    EXPECT_FALSE(feature->sendFeatureCommand(0, {}, reply, false));
    EXPECT_EQ(thread_error().err, DeviceRemoved);
    EXPECT_FALSE(feature->sendFeatureCommandNoReply(0, {}));
    EXPECT_EQ(thread_error().err, DeviceRemoved);
    EXPECT_EQ(feature->device(), nullptr);
}

TEST(FeatureRegistryTest, RootAndFeatureSetAreRegistered) {
    EXPECT_TRUE(FeatureRegistry::registered(0x0000));
    EXPECT_TRUE(FeatureRegistry::registered(0x0001));
    // An empty weak_ptr is enough to build a feature. Registered ids get their own class; any
    // other id gets a plain Feature with the given id and index.
    auto root = FeatureRegistry::makeFeature(0x0000, 0, {});
    EXPECT_NE(std::dynamic_pointer_cast<IFeature0000Root>(root), nullptr);
    auto plain = FeatureRegistry::makeFeature(0x7777, 9, {});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->featureId(), 0x7777);
    EXPECT_EQ(plain->featureIndex(), 9);
    EXPECT_EQ(std::dynamic_pointer_cast<IFeature0000Root>(plain), nullptr);
}

}  // namespace
}  // namespace devio::test
