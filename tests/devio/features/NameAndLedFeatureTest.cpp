// Device name and type (0x0005) and colour LED effects (0x8070) through the
// whole stack, against the simulated mouse; and the registration of every
// feature class the updater needs.

#include <gtest/gtest.h>

#include <cstring>

#include "devio/features/Feature0003FirmwareInfo.h"
#include "devio/features/Feature0005DeviceNameType.h"
#include "devio/features/Feature00c0DFUControl.h"
#include "devio/features/Feature00c1DFUControl.h"
#include "devio/features/Feature00c2DFUControl.h"
#include "devio/features/Feature00d0DFU.h"
#include "devio/features/Feature1802DeviceReset.h"
#include "devio/features/Feature8070ColorLEDEffects.h"
#include "devio/features/Feature8100OnboardProfiles.h"
#include "devio/protocol/FeatureRegistry.h"
#include "tests/support/FeatureStack.h"

namespace devio::test {
namespace {

// The stack is built in start() instead of SetUp, so a test can install a hook on model_ first and
// each case can rebuild the stack around a fresh model.
class MouseFeatures : public ::testing::Test {
protected:
    void start() {
        stack_ = std::make_unique<ProtocolStack>(model_, fast_timing());
        device_ = stack_->device();
        ASSERT_TRUE(device_);
    }
    // The frames sent to one feature index; the tests read the function from the high nibble of
    // byte 3 and the first parameter from byte 4.
    std::vector<Bytes> writes(Byte index) { return writes_to(*stack_, index); }

    // DeviceNameDecoding replaces this for every case, so a hook from one case never reaches the
    // next.
    std::shared_ptr<OverridableModel> model_ = mouse();
    std::unique_ptr<ProtocolStack> stack_;
    std::shared_ptr<Device> device_;
};

// ---------------------------------------------------------------- 0x0005 ----

TEST_F(MouseFeatures, DeviceNameOverTwoChunks) {
    start();
    auto names = device_->feature<IFeature0005DeviceNameType>();
    ASSERT_TRUE(names);
    std::string name;
    // The name is read in chunks with function 1, and each chunk is asked for from the offset
    // given in its first parameter.
    ASSERT_TRUE(names->GetDeviceName(&name));
    EXPECT_EQ(name, sim::MouseApplicationModel::kName);
    std::vector<int> offsets;
    // Only function 1 requests are kept, along with their offsets: 22 characters in 16-byte long
    // replies need offsets 0 and 16, and the second chunk holds characters 16 to 21.
    for (const auto& w : writes(kMouseIndex0005)) {
        if ((w[3] >> 4) == 1) offsets.push_back(w[4]);
    }
    EXPECT_EQ(offsets, (std::vector<int>{0, 16})) << "22 characters in long replies";

    // Cached from then on: a second call sends nothing.
    const std::size_t sent = writes(kMouseIndex0005).size();
    // Clearing the string means the cached name must be written again for the check below to pass.
    name.clear();
    ASSERT_TRUE(names->GetDeviceName(&name));
    EXPECT_EQ(name, sim::MouseApplicationModel::kName);
    EXPECT_EQ(writes(kMouseIndex0005).size(), sent);

    int type = 0;
    char narrow = 0;
    // GetDeviceType has both an int and a char output; the char receives the same type, narrowed.
    ASSERT_TRUE(names->GetDeviceType(&type));
    ASSERT_TRUE(names->GetDeviceType(&narrow));
    EXPECT_EQ(type, sim::MouseApplicationModel::kDeviceType);
    EXPECT_EQ(narrow, static_cast<char>(sim::MouseApplicationModel::kDeviceType));
}

TEST_F(MouseFeatures, DeviceNameDecoding) {
    // Each case sets the length the device claims, the report size its chunks use, and the name
    // and offsets expected.
    struct Case {
        const char* name;
        Byte count;
        bool shortChunks;  // chunks in short reports, three characters each
        const char* text;
        std::vector<int> offsets;
    } cases[] = {
        {"empty name", 0, false, "", {}},
        {"short replies", 7, true, "ABCDEFG", {0, 3, 6}},
        {"padding cut", 5, false, "ABCDE", {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model_ = mouse();
        // The hook answers function 0 with the claimed length and function 1 with 16 letters
        // starting at 'A' plus the requested offset; it returns false for every other request.
        model_->set_hook([c](const Bytes& request, sim::DeviceActions& actions) {
            if (request[2] != kMouseIndex0005) return false;
            const int function = request[3] >> 4;
            if (function == 0) {
                actions.reply(sim::TavroFrame::reply(request, {c.count}));
                return true;
            }
            if (function != 1) return false;
            Bytes chunk;
            // For example, offset 3 gives "DEFG..." and offset 6 gives "GHI...".
            for (int k = 0; k < 16; ++k) chunk.push_back(static_cast<Byte>('A' + request[4] + k));
            if (c.shortChunks) {
                // Short chunks keep three letters and go out in a 0x10 short report: seven
                // characters take offsets 0, 3 and 6, and only the "G" of the last chunk "GHI" is
                // used.
                chunk.resize(3);
                actions.reply(sim::TavroFrame::frame(0x10, request[1], request[2], request[3], chunk));
            } else {
                // A long reply carries 16 letters; with a count of 5, only "ABCDE" is kept from
                // the single chunk.
                actions.reply(sim::TavroFrame::longReply(request, chunk));
            }
            return true;
        });
        start();
        auto names = device_->feature<IFeature0005DeviceNameType>();
        ASSERT_TRUE(names);
        // Starting from "unchanged" shows that a length of zero writes the empty name without any
        // chunk request.
        std::string name = "unchanged";
        ASSERT_TRUE(names->GetDeviceName(&name));
        EXPECT_EQ(name, c.text);
        std::vector<int> offsets;
        for (const auto& w : writes(kMouseIndex0005)) {
            if ((w[3] >> 4) == 1) offsets.push_back(w[4]);
        }
        EXPECT_EQ(offsets, c.offsets);
        // Dropping the stack ends this case before the next model and stack are built.
        stack_.reset();
    }
}

// ---------------------------------------------------------------- 0x8070 ----

TEST_F(MouseFeatures, LedEffectsEnumerateOnCreation) {
    start();
    // Byte 3 of a zone record holds that zone's effect count, and byte 3 of an effect record is
    // checked at 0x0A.
    auto leds = device_->feature<IFeature8070ColorLEDEffects>();
    ASSERT_TRUE(leds);
    std::vector<std::vector<Byte>> zones, effects;
    ASSERT_TRUE(leds->GetEnumeratedZones(&zones));
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(zones[0][3], 2) << "two effects in zone 0";
    ASSERT_TRUE(leds->GetEnumeratedEffects(0, &effects));
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_EQ(effects[1][3], 0x0A);
    // Zone 1 does not exist, so the call fails and leaves IndexOutOfRange in the thread's error.
    EXPECT_FALSE(leds->GetEnumeratedEffects(1, &effects));
    EXPECT_EQ(thread_error().err, IndexOutOfRange);
    EXPECT_EQ(std::dynamic_pointer_cast<Feature8070ColorLEDEffects>(leds)->reportedVersion(), 4);

    std::vector<int> functions;
    for (const auto& w : writes(kMouseIndex8070)) functions.push_back(w[3] >> 4);
    // One request each for functions 0 and 1, then one function 2 request per effect: a single
    // zone with two effects gives 0, 1, 2, 2.
    EXPECT_EQ(functions, (std::vector<int>{0, 1, 2, 2}));
    EXPECT_TRUE(OwnLogFile::contains("Feature8070ColorLEDEffects, enumerated all zones/effects in "));

    int count = 0;
    std::uint16_t caps0 = 0, caps1 = 0;
    // One zone, with capability words 0x0003 and 0x0001.
    ASSERT_TRUE(leds->GetZoneCount(&count, &caps0, &caps1));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(caps0, 0x0003);
    EXPECT_EQ(caps1, 0x0001);
}

TEST_F(MouseFeatures, LedEffectsWithAFailingDeviceHaveEmptyTables) {
    // Every function 2 request fails with a hardware error, while the other functions still reach
    // the mouse.
    model_->set_hook([](const Bytes& request, sim::DeviceActions& actions) {
        if (request[2] != kMouseIndex8070 || (request[3] >> 4) != 2) return false;
        actions.reply(sim::TavroFrame::error20(request, sim::TavroFrame::kErrHardware));
        return true;
    });
    start();
    auto leds = device_->feature<IFeature8070ColorLEDEffects>();
    ASSERT_TRUE(leds) << "the feature exists all the same";
    // Filled beforehand, so the assertion proves the call empties the table rather than leaving it
    // alone.
    std::vector<std::vector<Byte>> zones{{1}};
    ASSERT_TRUE(leds->GetEnumeratedZones(&zones));
    EXPECT_TRUE(zones.empty());
}

TEST_F(MouseFeatures, LedNonVolatileConfiguration) {
    start();
    auto leds = device_->feature<IFeature8070ColorLEDEffects>();
    ASSERT_TRUE(leds);
    // b and c start at 9, so the zeros expected below prove they were written.
    std::uint8_t a = 0, b = 9, c = 9;
    ASSERT_TRUE(leds->GetNvConfig(1, &a, &b, &c));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 0);
    // Function 5 sets zone 1's configuration to 2, 0, 0.
    ASSERT_TRUE(leds->SetNvConfig(1, 2, 0, 0));
    const Bytes sent = writes(kMouseIndex8070).back();
    // Bytes 3 to 8 hold function 5 with this library's software id in the low nibble, then zone 1
    // as two bytes with the high byte first, then the three values.
    EXPECT_EQ(Bytes(sent.begin() + 3, sent.begin() + 9),
              (Bytes{static_cast<Byte>(0x50 | device_->swid()), 0x00, 0x01, 2, 0, 0}));
    // Null outputs are accepted, and only a is read back.
    ASSERT_TRUE(leds->GetNvConfig(1, &a, nullptr, nullptr));
    EXPECT_EQ(a, 2);

    // The first reply carries four parameter bytes and the second five; only the second is long
    // enough.
    struct Case {
        Bytes reply;  // parameter bytes
        bool ok;
    } cases[] = {{{0, 1, 7, 8}, false}, {{0, 1, 7, 8, 9}, true}};
    for (const auto& k : cases) {
        // The hook answers function 4 with the request's first four bytes, marked 0x11 as a long
        // report, followed by the case's parameters.
        model_->set_hook([&](const Bytes& request, sim::DeviceActions& actions) {
            if (request[2] != kMouseIndex8070 || (request[3] >> 4) != 4) return false;
            Bytes reply(request.begin(), request.begin() + 4);
            reply[0] = 0x11;
            reply.insert(reply.end(), k.reply.begin(), k.reply.end());
            actions.reply(reply);
            return true;
        });
        a = 0;
        // With parameters 0, 1, 7, 8, 9 the outputs take the third to fifth bytes, so a is 7 and c
        // is 9; with only four bytes the call fails and a stays 0.
        EXPECT_EQ(leds->GetNvConfig(1, &a, &b, &c), k.ok) << k.reply.size() << " bytes";
        if (k.ok) {
            EXPECT_EQ(a, 7);
            EXPECT_EQ(c, 9);
        } else {
            EXPECT_EQ(thread_error().err, CommandResponseTooShort);
            EXPECT_EQ(a, 0);
        }
    }
}

TEST_F(MouseFeatures, LedPlainWrappersAndSyncReports) {
    start();
    auto leds = device_->feature<IFeature8070ColorLEDEffects>();
    ASSERT_TRUE(leds);
    using Call = bool (IFeature8070ColorLEDEffects::*)(const std::vector<Byte>&, std::vector<Byte>*);
    // Each wrapper sends its parameters as the named function; the first parameter is the function
    // number, so every echo can be told apart.
    const std::pair<int, Call> wrappers[] = {
        {3, &IFeature8070ColorLEDEffects::Function3},   {6, &IFeature8070ColorLEDEffects::Function6},
        {7, &IFeature8070ColorLEDEffects::Function7},   {8, &IFeature8070ColorLEDEffects::Function8},
        {9, &IFeature8070ColorLEDEffects::Function9},   {10, &IFeature8070ColorLEDEffects::Function10},
        {11, &IFeature8070ColorLEDEffects::Function11}, {12, &IFeature8070ColorLEDEffects::Function12},
        {13, &IFeature8070ColorLEDEffects::Function13}, {14, &IFeature8070ColorLEDEffects::Function14},
    };
    for (const auto& [function, call] : wrappers) {
        std::vector<Byte> reply;
        const Bytes params{static_cast<Byte>(function), 0x42, 0x43, 0x44};
        ASSERT_TRUE(((*leds).*call)(params, &reply)) << function;
        // The function nibble of the last request matches the wrapper's number.
        EXPECT_EQ(writes(kMouseIndex8070).back()[3] >> 4, function);
        ASSERT_GE(reply.size(), params.size());
        EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 4), params) << "the mouse echoes";
    }

    // Sync reports are recorded under a lock, because the test polls seen while reports are being
    // delivered.
    struct SyncLog : Subscriber<IFeature8070ColorLEDEffects::Report> {
        // Unsubscribing in the destructor stops delivery before seen and the lock are destroyed.
        ~SyncLog() override { unsubscribe_all(); }
        void onSyncReport(const std::vector<Byte>& params) override {
            std::lock_guard<std::mutex> guard(lock);
            seen.push_back(params);
        }
        std::mutex lock;
        std::vector<Bytes> seen;
    } log;
    ASSERT_TRUE(log.subscribe(leds, kDeliveryImmediate, "test"));
    // A function 0 notification from the LED feature with parameters 05 06, injected as though the
    // host's first device had sent it.
    const auto report = sim::TavroFrame::notification(0xFF, kMouseIndex8070, 0, {0x05, 0x06});
    ASSERT_TRUE(stack_->host().inject(stack_->host().devices().front().serial, report));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> guard(log.lock);
        return !log.seen.empty();
    }));
    std::lock_guard<std::mutex> guard(log.lock);
    // The subscriber receives the report from byte 4 onward, which is the parameters alone.
    EXPECT_EQ(log.seen.front(), Bytes(report.begin() + 4, report.end()));
}

TEST(LedEffectsWithoutDevice, NonVolatileConfigurationFailsWithoutRequest) {
    // A feature made straight from the registry with index 6 is not attached to any device.
    auto leds = std::dynamic_pointer_cast<IFeature8070ColorLEDEffects>(
        FeatureRegistry::makeFeature(IFeature8070ColorLEDEffects::kFeatureId, 6, {}));
    ASSERT_TRUE(leds);
    std::uint8_t a = 0;
    // Without a device, both calls fail with DeviceRemoved.
    EXPECT_FALSE(leds->GetNvConfig(1, &a, nullptr, nullptr));
    EXPECT_EQ(thread_error().err, DeviceRemoved);
    EXPECT_FALSE(leds->SetNvConfig(1, 1, 0, 0));
    EXPECT_EQ(thread_error().err, DeviceRemoved);
}

// ---------------------------------------------------------- registration ----

TEST(UpdateFeatureRegistration, EveryClassIsRegisteredAndAnnounced) {
    // For each number, the registry must build the matching concrete class, keep the id and index
    // it was given, and have logged the class as included, written with lowercase hex digits.
    struct Case {
        int number;
        const char* digits;
        bool (*typed)(const std::shared_ptr<IFeature>&);
    } cases[] = {
        {0x0003, "0003", [](const std::shared_ptr<IFeature>& f) { return !!std::dynamic_pointer_cast<Feature0003FirmwareInfo>(f); }},
        {0x0005, "0005", [](const std::shared_ptr<IFeature>& f) { return !!std::dynamic_pointer_cast<Feature0005DeviceNameType>(f); }},
        {0x00C0, "00c0", [](const std::shared_ptr<IFeature>& f) { return !!std::dynamic_pointer_cast<Feature00c0DFUControl>(f); }},
        {0x00C1, "00c1", [](const std::shared_ptr<IFeature>& f) { return !!std::dynamic_pointer_cast<Feature00c1DFUControl>(f); }},
        {0x00C2, "00c2", [](const std::shared_ptr<IFeature>& f) { return !!std::dynamic_pointer_cast<Feature00c2DFUControl>(f); }},
        {0x00D0, "00d0", [](const std::shared_ptr<IFeature>& f) { return !!std::dynamic_pointer_cast<Feature00d0DFU>(f); }},
        {0x1802, "1802", [](const std::shared_ptr<IFeature>& f) { return !!std::dynamic_pointer_cast<Feature1802DeviceReset>(f); }},
        {0x8070, "8070", [](const std::shared_ptr<IFeature>& f) { return !!std::dynamic_pointer_cast<Feature8070ColorLEDEffects>(f); }},
        {0x8100, "8100", [](const std::shared_ptr<IFeature>& f) { return !!std::dynamic_pointer_cast<Feature8100OnboardProfiles>(f); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digits);
        // The index passed in must come back unchanged from featureIndex.
        auto feature = FeatureRegistry::makeFeature(c.number, 9, {});
        ASSERT_TRUE(feature);
        EXPECT_TRUE(c.typed(feature));
        EXPECT_EQ(feature->featureId(), c.number);
        EXPECT_EQ(feature->featureIndex(), 9);
        EXPECT_TRUE(OwnLogFile::contains(std::string("Devio: Feature") + c.digits + " included"));
    }
}

}  // namespace
}  // namespace devio::test
