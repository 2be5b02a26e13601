// Feature 0x0003 through the whole stack, against the simulated mouse; the
// decoding cases take over the mouse's firmware information replies.

#include <gtest/gtest.h>

#include "devio/features/Feature0003FirmwareInfo.h"
#include "tests/support/FeatureStack.h"

namespace devio::test {
namespace {

// One firmware entity, with its fields in the order GetFwInfo's reply carries them.
struct Entity {
    Byte type;
    Bytes prefix;  // three raw bytes
    std::uint16_t version, build;
    Byte rdnf;
};

Bytes fw_info(const Entity& e) {
    // The reply is sixteen bytes: type, three prefix bytes, version and build each big-endian
    // (0x2701 becomes 0x27, 0x01), rdnf, then filler bytes 1 to 7. prefix must hold three
    // elements.
    Bytes p{e.type, e.prefix[0], e.prefix[1], e.prefix[2], static_cast<Byte>(e.version >> 8),
            static_cast<Byte>(e.version), static_cast<Byte>(e.build >> 8), static_cast<Byte>(e.build), e.rdnf,
            1, 2, 3, 4, 5, 6, 7};
    return p;
}

// The mouse, answering GetEntityCount and GetFwInfo from entities.
std::shared_ptr<OverridableModel> mouse_with(std::vector<Entity> entities) {
    auto model = mouse();
    // The entities are captured by value, so the hook keeps its own copy after mouse_with returns.
    model->set_hook([entities](const Bytes& request, sim::DeviceActions& actions) {
        if (request[2] != kMouseIndex0003) return false;
        // The function number is the high nibble of byte 3.
        const int function = request[3] >> 4;
        if (function == 0) {
            // Function 0 answers with the entity count followed by fixed bytes. Function 1 answers
            // only for an index below the count. Any other request gets an out-of-range error.
            actions.reply(sim::TavroFrame::longReply(
                request, {static_cast<Byte>(entities.size()), 0xA1, 0xB2, 0xC3, 0xD4, 0x00, 0x00, 0x12, 0x34}));
        } else if (function == 1 && request[4] < entities.size()) {
            actions.reply(sim::TavroFrame::longReply(request, fw_info(entities[request[4]])));
        } else {
            actions.reply(sim::TavroFrame::error20(request, sim::TavroFrame::kErrOutOfRange));
        }
        return true;
    });
    return model;
}

class FirmwareInfoFeature : public ::testing::Test {
protected:
    // Each call replaces stack_, which destroys the previous stack. On failure it records the
    // failure and returns null, so callers must ASSERT_TRUE the result.
    std::shared_ptr<IFeature0003FirmwareInfo> info(std::shared_ptr<sim::IDeviceModel> model) {
        stack_ = std::make_unique<ProtocolStack>(std::move(model), fast_timing());
        auto device = stack_->device();
        if (!device) {
            ADD_FAILURE() << "no device";
            return nullptr;
        }
        auto feature = device->feature<IFeature0003FirmwareInfo>();
        if (!feature) ADD_FAILURE() << "no feature, error " << thread_error().err;
        if (feature) {
            EXPECT_EQ(std::dynamic_pointer_cast<IFeature>(feature)->featureIndex(), kMouseIndex0003);
        }
        return feature;
    }
    std::unique_ptr<ProtocolStack> stack_;
};

TEST_F(FirmwareInfoFeature, FormattedVersionOfTheMouse) {
    // The mouse's type 0 entity has prefix "U1 ". As in the formatting tests, the digit 1 goes
    // before the major version 27, giving "127.1.7".
    auto f = info(mouse(0x2701, 0x0007));
    ASSERT_TRUE(f);
    std::string text;
    ASSERT_TRUE(f->GetFwFormattedVersion(&text));
    EXPECT_EQ(text, "127.1.7");
}

TEST_F(FirmwareInfoFeature, FormattedVersionDecoding) {
    const Entity bootloader{1, {'B', 'O', 'T'}, 0x0102, 0x0003, 0};
    struct Case {
        const char* name;
        std::vector<Entity> entities;
        bool ok;
        const char* text;
    } cases[] = {
        {"U and two spaces", {{0, {0x55, 0x00, 0x20}, 0x2701, 0x0007, 0}}, true, "27.1.7"},
        {"version not BCD", {{0, {'M', 'P', 'M'}, 0x001B, 0x0007, 0}}, true, "0.27.7"},
        {"build not BCD", {{0, {'M', 'P', 'O'}, 0x0105, 0x00FF, 0}}, true, "1.5.255"},
        {"type in the low nibble only", {{0xF0, {'U', '2', ' '}, 0x0801, 0x0003, 0}}, true, "208.1.3"},
        {"bootloader first", {bootloader, {0, {'M', 'P', 'K'}, 0x0305, 0x0012, 0}}, true, "3.5.12"},
        {"first type 0 wins", {{0, {'M', 'P', 'K'}, 0x0101, 1, 0}, {0, {'M', 'P', 'K'}, 0x0202, 2, 0}}, true,
         "1.1.1"},
        {"no type 0", {bootloader}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = info(mouse_with(c.entities));
        ASSERT_TRUE(f);
        // The text is checked only on success, since a failed call may leave it unchanged.
        std::string text = "unchanged";
        EXPECT_EQ(f->GetFwFormattedVersion(&text), c.ok);
        if (c.ok) {
            EXPECT_EQ(text, c.text);
        }
    }
}

TEST_F(FirmwareInfoFeature, VersionByKind) {
    auto f = info(mouse_with({{0, {'U', '1', ' '}, 0x2701, 0x0007, 0},
                              {1, {'B', 'O', 'T'}, 0x0102, 0x001B, 5},
                              {2, {'M', 'P', 'M'}, 0x0405, 0x0006, 1}}));
    ASSERT_TRUE(f);
    struct Case {
        int kind;
        bool ok;
        const char* text;
        unsigned short build, version;
        int rdnf;
    } cases[] = {
        {0, true, "4.5.6", 0x0006, 0x0405, 1},   // first accepted prefix, whatever its type
        {1, true, "1.2.27", 0x0027, 0x0102, 5},  // corrected build
        {2, false, "", 0, 0, 0},
        {-1, false, "", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        std::string text;
        unsigned short build = 0, version = 0;
        // The outputs are preset, but they are compared only when the call succeeds.
        int rdnf = -1;
        ASSERT_EQ(f->GetFwVersionByKind(c.kind, &text, &build, &version, &rdnf), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(build, c.build);
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(rdnf, c.rdnf);
    }
    // Transport 0 in these replies: the model id is the device's product id.
    int model = 0;
    ASSERT_TRUE(f->GetModelId(&model));
    EXPECT_EQ(model, kTargetApplicationPid);
}

TEST_F(FirmwareInfoFeature, EntityInformationOfTheMouse) {
    auto f = info(mouse(0x2701, 0x0007));
    ASSERT_TRUE(f);
    int count = 0, unit = 0, transport = 0, pid1 = 0, pid2 = 0, pid3 = -1, extended = -1;
    ASSERT_TRUE(f->GetEntityCount(&count, &unit, &transport, &pid1, &pid2, &pid3, &extended, false));
    // The simulated mouse reports two entities on transport 1, with the application and bootloader
    // product ids in the first two id slots.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(static_cast<std::uint32_t>(unit), sim::MouseState{}.unitId);
    EXPECT_EQ(transport, 1);
    EXPECT_EQ(pid1, kTargetApplicationPid);
    EXPECT_EQ(pid2, kTargetBootloaderPid);
    EXPECT_EQ(pid3, 0);
    EXPECT_EQ(extended, 0);

    int type = -1, rdnf = -1;
    std::string prefix, version, build;
    std::vector<Byte> extra;
    // Version and build come back as four hex digits of text, and the seven filler bytes come back
    // as extra.
    ASSERT_TRUE(f->GetFwInfo(1, &type, &prefix, &version, &build, &rdnf, &extra, false));
    EXPECT_EQ(type, 1);
    EXPECT_EQ(prefix, "BOT");
    EXPECT_EQ(version, "0102");
    EXPECT_EQ(build, "0003");
    EXPECT_EQ(extra.size(), 7u);

    unsigned short bcdVersion = 0, bcdBuild = 0;
    prefix.clear();
    // The by-type call returns the raw BCD words and accepts null outputs. Type 7 has no entity,
    // so the call fails.
    ASSERT_TRUE(f->GetFwInfoByType(0, &prefix, &bcdVersion, &bcdBuild, nullptr, nullptr));
    EXPECT_EQ(prefix, "U1 ");
    EXPECT_EQ(bcdVersion, 0x2701);
    EXPECT_EQ(bcdBuild, 0x0007);
    EXPECT_FALSE(f->GetFwInfoByType(7, nullptr, nullptr, nullptr, nullptr, nullptr));

    int model = 0;
    ASSERT_TRUE(f->GetModelId(&model));
    // The model id is transport << 16 | product id. With transport 1 the id differs from the bare
    // product id returned for transport 0 earlier.
    EXPECT_EQ(model, 1 << 16 | kTargetApplicationPid);
}

TEST_F(FirmwareInfoFeature, ShortRepliesAndErrors) {
    auto model = mouse();
    auto f = info(model);
    ASSERT_TRUE(f);
    // GetEntityCount in a short report: the bytes it lacks read as zero.
    model->set_hook(answer(kMouseIndex0003, 0, {3, 0x7F, 0x01}, false));
    int count = 0, unit = -1, transport = -1, pid1 = -1, extended = -1;
    ASSERT_TRUE(f->GetEntityCount(&count, &unit, &transport, &pid1, nullptr, nullptr, &extended, false));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(unit, 0x7F010000);
    EXPECT_EQ(transport, 0);
    EXPECT_EQ(pid1, 0);
    EXPECT_EQ(extended, 0);

    // GetFwInfo needs all sixteen parameter bytes.
    model->set_hook(answer(kMouseIndex0003, 1, {0, 'U', '1'}, false));
    int type = -1;
    // Three parameter bytes fall short of sixteen, so the call fails before writing type.
    EXPECT_FALSE(f->GetFwInfo(0, &type, nullptr, static_cast<unsigned short*>(nullptr), nullptr, nullptr, nullptr,
                              false));
    EXPECT_EQ(thread_error().err, CommandResponseTooShort);
    EXPECT_EQ(type, -1) << "outputs untouched";
}

TEST_F(FirmwareInfoFeature, DeviceErrorReplies) {
    auto model = mouse();
    auto f = info(model);
    ASSERT_TRUE(f);
    // Every 0x0003 request gets a hardware error. Both calls pass the device's code on and leave
    // their outputs untouched.
    model->set_hook([](const Bytes& request, sim::DeviceActions& actions) {
        if (request[2] != kMouseIndex0003) return false;
        actions.reply(sim::TavroFrame::error20(request, sim::TavroFrame::kErrHardware));
        return true;
    });
    int count = -1;
    EXPECT_FALSE(f->GetEntityCount(&count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, false));
    EXPECT_EQ(thread_error().err, device_error_20(sim::TavroFrame::kErrHardware));
    EXPECT_EQ(count, -1);
    std::string prefix = "unchanged";
    EXPECT_FALSE(f->GetFwInfo(0, nullptr, &prefix, static_cast<std::string*>(nullptr), nullptr, nullptr, nullptr,
                              false));
    EXPECT_EQ(thread_error().err, device_error_20(sim::TavroFrame::kErrHardware));
    EXPECT_EQ(prefix, "unchanged");
}

}  // namespace
}  // namespace devio::test
