// Every feature class's registration: the registry makes an object of the
// class under its number, and the process logs the class's inclusion once,
// with the digits as the class name spells them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devio/features/Feature0000Root.h"
#include "devio/features/Feature0001FeatureSet.h"
#include "devio/features/Feature0003FirmwareInfo.h"
#include "devio/features/Feature0005DeviceNameType.h"
#include "devio/features/Feature0020ConfigChange.h"
#include "devio/features/Feature00c0DFUControl.h"
#include "devio/features/Feature00c1DFUControl.h"
#include "devio/features/Feature00c2DFUControl.h"
#include "devio/features/Feature00d0DFU.h"
#include "devio/features/Feature1802DeviceReset.h"
#include "devio/features/Feature1B00SpecialKeys.h"
#include "devio/features/Feature1B03SpecialKeys.h"
#include "devio/features/Feature1B04SpecialKeys.h"
#include "devio/features/Feature1D4BWirelessStatus.h"
#include "devio/features/Feature2121HiResWheel.h"
#include "devio/features/Feature8070ColorLEDEffects.h"
#include "devio/features/Feature8100OnboardProfiles.h"
#include "devio/protocol/FeatureRegistration.h"
#include "devio/protocol/FeatureRegistry.h"
#include "tests/support/FeatureStack.h"
#include "tests/support/InclusionLines.h"

namespace devio::test {
namespace {

template <class T>
bool madeAs(const std::shared_ptr<IFeature>& feature) {
    // dynamic_cast accepts T or a class derived from it, and yields null for any other dynamic
    // type.
    return dynamic_cast<T*>(feature.get()) != nullptr;
}

TEST(FeatureRegistration, EveryClassIsMadeUnderItsNumberAndAnnouncedOnce) {
    struct Case {
        int number;
        const char* digits;     // as the inclusion line spells them
        const char* className;  // the inclusion line's tag
        // A function pointer lets each row carry its own type check in a plain array.
        bool (*madeAsOwnClass)(const std::shared_ptr<IFeature>&);
    } cases[] = {
        {0x0000, "0000", "Feature0000Root", madeAs<Feature0000Root>},
        {0x0001, "0001", "Feature0001FeatureSet", madeAs<Feature0001FeatureSet>},
        {0x0003, "0003", "Feature0003FirmwareInfo", madeAs<Feature0003FirmwareInfo>},
        {0x0005, "0005", "Feature0005DeviceNameType", madeAs<Feature0005DeviceNameType>},
        {0x0020, "0020", "Feature0020ConfigChange", madeAs<Feature0020ConfigChange>},
        {0x00C0, "00c0", "Feature00c0DFUControl", madeAs<Feature00c0DFUControl>},
        {0x00C1, "00c1", "Feature00c1DFUControl", madeAs<Feature00c1DFUControl>},
        {0x00C2, "00c2", "Feature00c2DFUControl", madeAs<Feature00c2DFUControl>},
        {0x00D0, "00d0", "Feature00d0DFU", madeAs<Feature00d0DFU>},
        {0x1802, "1802", "Feature1802DeviceReset", madeAs<Feature1802DeviceReset>},
        {0x1B00, "1B00", "Feature1B00SpecialKeys", madeAs<Feature1B00SpecialKeys>},
        {0x1B03, "1B03", "Feature1B03SpecialKeys", madeAs<Feature1B03SpecialKeys>},
        {0x1B04, "1B04", "Feature1B04SpecialKeys", madeAs<Feature1B04SpecialKeys>},
        {0x1D4B, "1D4B", "Feature1D4BWirelessStatus", madeAs<Feature1D4BWirelessStatus>},
        {0x2121, "2121", "Feature2121HiResWheel", madeAs<Feature2121HiResWheel>},
        {0x8070, "8070", "Feature8070ColorLEDEffects", madeAs<Feature8070ColorLEDEffects>},
        {0x8100, "8100", "Feature8100OnboardProfiles", madeAs<Feature8100OnboardProfiles>},
    };
    for (const auto& c : cases) {
        // Names the class in any failure reported inside this loop iteration.
        SCOPED_TRACE(c.className);
        EXPECT_TRUE(FeatureRegistry::registered(c.number));
        // Index 7 is given at creation and read back through featureIndex, which shows that
        // makeFeature passes the index through.
        const auto feature = FeatureRegistry::makeFeature(c.number, 7, {});
        ASSERT_TRUE(feature);
        EXPECT_TRUE(c.madeAsOwnClass(feature));
        EXPECT_EQ(feature->featureId(), c.number);
        EXPECT_EQ(feature->featureIndex(), 7);
        // The registry's class name must match the tag the inclusion line carries.
        EXPECT_EQ(FeatureRegistry::className(c.number), c.className);

        const std::string digits = c.digits;
        // The digits keep the class name's own case, "00c0" for the lower-case classes and "1B00"
        // for the upper-case ones. An exact match against linesWithMessage proves the line was
        // logged once.
        const std::string message = "Devio: Feature" + digits + " included";
        ASSERT_TRUE(OwnLogFile::contains(message));
        EXPECT_EQ(linesWithMessage(OwnLogFile::read(), message),
                  std::vector<std::string>{inclusionLine(c.className, digits)});
    }
}

TEST(FeatureRegistration, AnUnregisteredNumberHasNoClassName) {
    // For an unregistered number className returns an empty string.
    EXPECT_FALSE(FeatureRegistry::registered(0xFFFE));
    EXPECT_EQ(FeatureRegistry::className(0xFFFE), "");
}

TEST(FeatureRegistration, ClassNameMustSpellItsNumber) {
    const struct {
        const char* name;
        int number;
        bool accepted;
    } cases[] = {
        {"Feature00c0DFUControl", 0x00C0, true},          // lower-case digits
        {"Feature1D4BWirelessStatus", 0x1D4B, true},      // upper-case digits
        {"Feature00c1DFUControl", 0x00C0, false},         // a neighbour's number
        {"Feature1802DeviceReset", 0x0000, false},        // another feature's number
        {"devio::Feature00c0DFUControl", 0x00C0, false},  // qualified: the tag would carry the namespace
        {"Feature00c0", 0x00C0, false},                   // digits without a name
        {"Feature00g0DFUControl", 0x0000, false},         // not hex
        {"Fixture00c0DFUControl", 0x00C0, false},         // not a feature class
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The accepted rows show the rule: "Feature", then four hex digits in either case that
        // spell the number, then a non-empty name, with no namespace prefix.
        EXPECT_EQ(featureClassNameMatches(c.name, c.number), c.accepted);
    }
}

// The digits of the inclusion line may differ in case from the class name
// (a class Feature1E00... whose line reads "Feature1e00").
TEST(FeatureRegistration, InclusionDigitsMustSpellTheNumber) {
    const struct {
        const char* digits;
        int number;
        bool accepted;
    } cases[] = {
        {"1e00", 0x1E00, true}, {"1E00", 0x1E00, true}, {"00d0", 0x00D0, true}, {"1e0", 0x01E0, false},
        {"01e00", 0x1E00, false}, {"1e01", 0x1E00, false}, {"1x00", 0x1000, false},
    };
    // Exactly four hex digits in either case are accepted. "1e0" and "01e00" fail on their length
    // even though they parse to a number.
    for (const auto& c : cases) EXPECT_EQ(featureDigitsMatch(c.digits, c.number), c.accepted) << c.digits;
}

}  // namespace
}  // namespace devio::test
