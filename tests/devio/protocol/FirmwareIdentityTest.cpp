// The identity string built from feature 0x0003's entities, and how many
// requests it costs: a cached start's firmware check pays for each one.
#include "devio/protocol/FirmwareIdentity.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "devio/features/IFeature0003FirmwareInfo.h"

namespace devio {
namespace {

// One entity's fields as the text-form GetFwInfo returns them; in the expected results below, an
// entity with rdnf 1 is taken as the identity and one with rdnf 0 is passed over.
struct Entity {
    int type;
    const char* prefix;
    const char* version;
    const char* build;
    int rdnf;
};

// Answers from a list of entities and counts the text-form reads.
class EntityList : public IFeature0003FirmwareInfo {
public:
    explicit EntityList(std::vector<Entity> entities, bool countFails = false)
        : entities_(std::move(entities)), count_fails_(countFails) {}

    // When count_fails_ is set this returns false before writing either output, so read has no
    // count to walk. Otherwise it reports the list size and a fixed unit id; the qualifying
    // identities below end in AB12, its low 16 bits in hex.
    bool GetEntityCount(int* count, int* unitId, int*, int*, int*, int*, int*, bool) override {
        if (count_fails_) return false;
        *count = static_cast<int>(entities_.size());
        *unitId = 0x00AB12;
        return true;
    }
    bool GetFwInfo(int entity, int* type, std::string* prefix, std::string* version, std::string* build,
                   int* rdnf, std::vector<Byte>*, bool) override {
        // Every call is logged before the range check, so an out-of-range request still shows in
        // the expected read lists.
        reads.push_back(entity);
        // With an empty list, entity 0 fails here. That is why NoEntitiesFallsBackToARequest
        // expects reads {0} and an empty identity.
        if (entity < 0 || entity >= static_cast<int>(entities_.size())) return false;
        const Entity& e = entities_[static_cast<size_t>(entity)];
        *type = e.type;
        *prefix = e.prefix;
        *version = e.version;
        *build = e.build;
        // A null rdnf pointer is accepted and simply not written.
        if (rdnf) *rdnf = e.rdnf;
        return true;
    }
    // This overload and the queries below always fail, so any identity must come from the
    // text-form overload above.
    bool GetFwInfo(int, int*, std::string*, unsigned short*, unsigned short*, int*, std::vector<Byte>*,
                   bool) override {
        return false;
    }
    bool GetFwVersionByKind(int, std::string*, unsigned short*, unsigned short*, int*) override { return false; }
    bool GetFwFormattedVersion(std::string*) override { return false; }
    bool GetFwInfoByType(int, std::string*, unsigned short*, unsigned short*, int*, std::vector<Byte>*) override {
        return false;
    }
    bool GetModelId(int*) override { return false; }
    bool GetExtendedModelId(int*, bool) override { return false; }

    std::vector<int> reads;

private:
    std::vector<Entity> entities_;
    bool count_fails_;
};

// Two entities that differ only in rdnf. For example, type 0 with "U1 ", "2701" and "0007" gives
// the text 0U1 27010007 expected below.
const Entity kMainRdnfClear{0, "U1 ", "2701", "0007", 0};
const Entity kMainRdnfSet{0, "U1 ", "2701", "0007", 1};
const Entity kBootRdnfClear{1, "BOT", "0102", "0003", 0};
const Entity kBootRdnfSet{1, "BOT", "0102", "0003", 1};

// One scenario: featureVersion is passed to read, preferred is the entity index handed in, reads
// is the exact order of GetFwInfo calls, and preferredAfter is what read leaves in preferred.
struct Case {
    const char* name;
    std::vector<Entity> entities;
    int featureVersion;
    int preferred;
    std::string identity;
    std::vector<int> reads;
    int preferredAfter;
};

class FirmwareIdentityTest : public ::testing::TestWithParam<Case> {};

TEST_P(FirmwareIdentityTest, IdentityAndRequests) {
    const Case& c = GetParam();
    EntityList info(c.entities);
    // A copy is taken because read takes preferred by reference and may change it.
    int preferred = c.preferred;
    EXPECT_EQ(FirmwareIdentity::read(info, c.featureVersion, preferred, false), c.identity);
    EXPECT_EQ(info.reads, c.reads);
    EXPECT_EQ(preferred, c.preferredAfter);
}

// Reading the cases: preferred 1 makes entity 1 the first one asked. When nothing qualifies, the
// walk's own answer for entity 0 is reused, so NoneQualifiesOfTwo reads 1 then 0 and keeps
// preferred at 1. Feature version 0 asks entity 0 alone, even when later entities qualify.
INSTANTIATE_TEST_SUITE_P(
    Entities, FirmwareIdentityTest,
    ::testing::Values(
        Case{"FirstEntityQualifies", {kMainRdnfSet, kBootRdnfSet}, 1, 0, "0U1 27010007AB12", {0}, 0},
        Case{"PreferredEntityAskedFirst", {kMainRdnfSet, kBootRdnfSet}, 1, 1, "1BOT01020003AB12", {1}, 1},
        Case{"LaterEntityQualifies", {kMainRdnfClear, kBootRdnfSet}, 1, 0, "1BOT01020003AB12", {0, 1}, 1},
        // No entity qualifies: entity 0's answer from the walk is the
        // identity, without the unit id and without asking it again.
        Case{"NoneQualifiesUsesEntityZeroOnce", {kMainRdnfClear}, 1, 0, "0U1 27010007", {0}, 0},
        Case{"NoneQualifiesOfTwo", {kMainRdnfClear, kBootRdnfClear}, 1, 1, "0U1 27010007", {1, 0}, 1},
        Case{"VersionZeroReadsEntityZeroOnly", {kMainRdnfSet, kBootRdnfSet}, 0, 0, "0U1 27010007", {0}, 0},
        Case{"NoEntitiesFallsBackToARequest", {}, 1, 0, "", {0}, 0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A failed count ends read with an empty identity and no GetFwInfo call, so reads stays empty.
TEST(FirmwareIdentityFailures, FailedEntityCountIsEmptyWithoutFurtherRequests) {
    EntityList info({kMainRdnfSet}, true);
    int preferred = 0;
    EXPECT_EQ(FirmwareIdentity::read(info, 1, preferred, false), "");
    EXPECT_TRUE(info.reads.empty());
}

}  // namespace
}  // namespace devio
