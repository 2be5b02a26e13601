// Feature 0x8100 through the whole stack, against the simulated mouse.

#include <gtest/gtest.h>

#include "devio/features/Feature8100OnboardProfiles.h"
#include "tests/support/FeatureStack.h"

namespace devio::test {
namespace {

// Turns profile and resolution events into text lines; add and seen share one lock so the test can
// read while events arrive, and seen returns a copy.
class ProfileEvents : public Subscriber<IFeature8100OnboardProfiles::Report> {
public:
    ~ProfileEvents() override { unsubscribe_all(); }
    void onProfileActivated(ProfileId profile) override { add("profile " + std::to_string(profile)); }
    void onActiveProfileResolutionChanged(int value) override { add("resolution " + std::to_string(value)); }
    std::vector<std::string> seen() {
        std::lock_guard<std::mutex> guard(lock_);
        return seen_;
    }

private:
    void add(std::string text) {
        std::lock_guard<std::mutex> guard(lock_);
        seen_.push_back(std::move(text));
    }
    std::mutex lock_;
    std::vector<std::string> seen_;
};

class OnboardProfiles : public ::testing::Test {
protected:
    // SetUp also checks that the feature sits at kMouseIndex8100, because writes() filters
    // requests by that index.
    void SetUp() override {
        device_ = stack_.device();
        ASSERT_TRUE(device_);
        profiles_ = device_->feature<IFeature8100OnboardProfiles>();
        ASSERT_TRUE(profiles_);
        ASSERT_EQ(std::dynamic_pointer_cast<IFeature>(profiles_)->featureIndex(), kMouseIndex8100);
    }
    std::vector<Bytes> writes() { return writes_to(stack_, kMouseIndex8100); }

    // Members are initialized in declaration order, so model_ already exists when stack_ is built
    // from it.
    std::shared_ptr<OverridableModel> model_ = mouse();
    ProtocolStack stack_{model_, fast_timing()};
    std::shared_ptr<Device> device_;
    std::shared_ptr<IFeature8100OnboardProfiles> profiles_;
};

TEST_F(OnboardProfiles, InformationRecord) {
    OnboardProfilesInfo info;
    ASSERT_TRUE(profiles_->GetOnboardProfilesInfo(&info));
    // info3, info6 and info7 hold the simulated mouse's profile count, sector count and sector
    // size.
    EXPECT_EQ(info.info3, sim::MouseApplicationModel::kProfileCount);
    EXPECT_EQ(info.info6, sim::MouseApplicationModel::kSectorCount);
    EXPECT_EQ(info.info7, sim::MouseApplicationModel::kSectorSize);
    EXPECT_TRUE(info.modeFlagA);  // byte 9 = 0x0A
    EXPECT_TRUE(info.modeFlagB);

    // 0x02 sets only A and 0x08 only B, while 0x03 and 0x0C set neither; with 0x0A setting both, A
    // holds when the low two bits equal 2 and B when the next two bits equal 2.
    struct Case {
        Byte modeByte;
        bool a, b;
    } flags[] = {{0x02, true, false}, {0x08, false, true}, {0x03, false, false}, {0x0C, false, false}};
    for (const auto& c : flags) {
        // Ten parameter bytes: info0 comes from the first, info6 from the seventh, info7 from the
        // eighth and ninth with the high byte first (0x12, 0x34 gives 0x1234), and the mode byte
        // comes last.
        model_->set_hook(answer(kMouseIndex8100, 0, {1, 2, 3, 4, 5, 6, 7, 0x12, 0x34, c.modeByte}));
        ASSERT_TRUE(profiles_->GetOnboardProfilesInfo(&info));
        EXPECT_EQ(info.info0, 1);
        EXPECT_EQ(info.info6, 7);
        EXPECT_EQ(info.info7, 0x1234);
        EXPECT_EQ(info.modeFlagA, c.a) << int(c.modeByte);
        EXPECT_EQ(info.modeFlagB, c.b) << int(c.modeByte);
    }
}

TEST_F(OnboardProfiles, ShortRepliesFail) {
    // Every reply carries at least three parameter bytes; only the record and
    // the data need more.
    struct Case {
        int function;
        std::size_t length;
        std::function<bool()> call;
    } cases[] = {
        {0, 3, [&] { OnboardProfilesInfo i; return profiles_->GetOnboardProfilesInfo(&i); }},
        {0, 9, [&] { OnboardProfilesInfo i; return profiles_->GetOnboardProfilesInfo(&i); }},
        {5, 3, [&] { std::vector<Byte> d; return profiles_->ReadData(0, 0, &d); }},
        {5, 15, [&] { std::vector<Byte> d; return profiles_->ReadData(0, 0, &d); }},
    };
    // Three parameter bytes in a short report make both calls fail; nine fail the record, which
    // needs ten, and fifteen fail the read, which needs sixteen.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        SCOPED_TRACE(c.length);
        // The hook is replaced on every pass and answers only the case's function.
        model_->set_hook([&](const Bytes& request, sim::DeviceActions& actions) {
            if (request[2] != kMouseIndex8100 || (request[3] >> 4) != c.function) return false;
            Bytes reply(request.begin(), request.begin() + 4);
            // 0x10 marks the three-byte case as a short report and 0x11 marks the others as long;
            // every parameter byte is filled with 0x01.
            reply[0] = c.length == 3 ? 0x10 : 0x11;
            reply.resize(4 + c.length, 0x01);
            actions.reply(reply);
            return true;
        });
        EXPECT_FALSE(c.call());
        EXPECT_EQ(thread_error().err, CommandResponseTooShort);
    }
}

TEST_F(OnboardProfiles, ModeAndActiveProfile) {
    ASSERT_TRUE(profiles_->SetOnboardMode(false));
    // The mode goes out as the first parameter, and onboard mode is sent as 1, as the next write
    // shows.
    EXPECT_EQ(writes().back()[4], 2) << "host mode is 2";
    bool onboard = true;
    // Preset to the opposite of the expected value, so each read must overwrite it.
    ASSERT_TRUE(profiles_->IsOnboardMode(&onboard));
    EXPECT_FALSE(onboard);
    ASSERT_TRUE(profiles_->SetOnboardMode(true));
    EXPECT_EQ(writes().back()[4], 1);
    ASSERT_TRUE(profiles_->IsOnboardMode(&onboard));
    EXPECT_TRUE(onboard);

    ASSERT_TRUE(profiles_->SetActiveProfile(3));
    int profile = 0;
    ASSERT_TRUE(profiles_->GetActiveProfile(&profile));
    EXPECT_EQ(profile, 3);
    // The device answers profile 0x0100 with its out-of-range error, and the thread error holds
    // that code through device_error_20.
    EXPECT_FALSE(profiles_->SetActiveProfile(0x0100)) << "the mouse refuses a profile it lacks";
    EXPECT_EQ(thread_error().err, device_error_20(sim::TavroFrame::kErrOutOfRange));

    ASSERT_TRUE(profiles_->SetActiveProfileResolution(2));
    int resolution = 0;
    ASSERT_TRUE(profiles_->GetActiveProfileResolution(&resolution));
    EXPECT_EQ(resolution, 2);
}

TEST_F(OnboardProfiles, WritePadsAndReadsBack) {
    const Bytes data{0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    // A write begins at 2, 0x20 with a length of 16, and its data then goes out as function 7.
    ASSERT_TRUE(profiles_->BeginWrite(2, 0x20, 16));
    int result = -1;
    ASSERT_TRUE(profiles_->WriteData(data, &result));
    EXPECT_EQ(result, 0);
    const Bytes sent = writes().back();
    EXPECT_EQ(sent[0], 0x11) << "a long report";
    EXPECT_EQ(sent[3] >> 4, 7);
    // The five bytes are padded with eleven zeros to fill the sixteen parameter bytes of a long
    // report.
    EXPECT_EQ(Bytes(sent.begin() + 4, sent.end()),
              (Bytes{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(profiles_->EndWrite());

    std::vector<Byte> read;
    // Reading the same place returns the sixteen bytes just written, padding included.
    ASSERT_TRUE(profiles_->ReadData(2, 0x20, &read));
    EXPECT_EQ(read, Bytes(sent.begin() + 4, sent.end()));
    const Bytes readRequest = writes().back();
    // The read request sends both arguments as two bytes each, high byte first: 2 becomes 00 02
    // and 0x20 becomes 00 20.
    EXPECT_EQ(Bytes(readRequest.begin() + 4, readRequest.begin() + 8), (Bytes{0x00, 0x02, 0x00, 0x20}));

    std::vector<Byte> crc;
    ASSERT_TRUE(profiles_->GetCRC(2, &crc));
    EXPECT_FALSE(crc.empty());
    ASSERT_TRUE(profiles_->ExecuteMacro(0x0102, 0x0304));
    const Bytes macro = writes().back();
    // In the same way, 0x0102 and 0x0304 go out as 1, 2, 3, 4.
    EXPECT_EQ(Bytes(macro.begin() + 4, macro.begin() + 8), (Bytes{1, 2, 3, 4}));

    // Data of no byte or more than sixteen is refused before any request.
    const std::size_t before = writes().size();
    EXPECT_FALSE(profiles_->WriteData({}, &result));
    EXPECT_FALSE(profiles_->WriteData(Bytes(17, 0x55), &result));
    EXPECT_EQ(writes().size(), before);
}

// Subscribed with immediate delivery, and all four reports are injected before anything is
// checked.
TEST_F(OnboardProfiles, NotificationsRaiseEvents) {
    ProfileEvents events;
    ASSERT_TRUE(events.subscribe(profiles_, kDeliveryImmediate, "test"));
    const std::uint32_t serial = stack_.host().devices().front().serial;
    // Function 0 carries a profile as two bytes, so 01 02 gives 258; function 1 carries a
    // resolution; function 5 raises no event.
    for (const auto& report : {sim::TavroFrame::notification(0xFF, kMouseIndex8100, 0, {0x00, 0x03}),
                               sim::TavroFrame::notification(0xFF, kMouseIndex8100, 1, {0x04}),
                               sim::TavroFrame::notification(0xFF, kMouseIndex8100, 5, {0x09}),  // ignored
                               sim::TavroFrame::notification(0xFF, kMouseIndex8100, 0, {0x01, 0x02})}) {
        ASSERT_TRUE(stack_.host().inject(serial, report));
    }
    // Four reports give three events, and these keep the order in which the reports were injected.
    ASSERT_TRUE(eventually([&] { return events.seen().size() == 3; }));
    EXPECT_EQ(events.seen(), (std::vector<std::string>{"profile 3", "resolution 4", "profile 258"}));
}

}  // namespace
}  // namespace devio::test
