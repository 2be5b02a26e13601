// Every class of the feature catalogue, walked from one table: the registry
// makes it under its number, it logs its inclusion line once, the typed
// accessor hands it out, each operation sends its own function number (or
// nothing), and a reply shorter than an operation reads fails with
// CommandResponseTooShort.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "devio/features/Feature0007DeviceFriendlyName.h"
#include "devio/features/Feature0020ConfigChange.h"
#include "devio/features/Feature0021CryptoIdentifier.h"
#include "devio/features/Feature1000BatteryUnifiedLeveStatus.h"
#include "devio/features/Feature1001BatteryVoltage.h"
#include "devio/features/Feature1300LEDControl.h"
#include "devio/features/Feature1800GenericTest.h"
#include "devio/features/Feature1805OOBState.h"
#include "devio/features/Feature1806ConfigurableDeviceProperties.h"
#include "devio/features/Feature1814ChangeHost.h"
#include "devio/features/Feature1815HostsInfos.h"
#include "devio/features/Feature1981KeyboardBacklight.h"
#include "devio/features/Feature1982Backlight.h"
#include "devio/features/Feature1983KeyboardBacklight.h"
#include "devio/features/Feature1A00PresenterControl.h"
#include "devio/features/Feature1A013DSensor.h"
#include "devio/features/Feature1BC0ReportHIDUsages.h"
#include "devio/features/Feature1C00PersistentRemappableAction.h"
#include "devio/features/Feature1D4BWirelessStatus.h"
#include "devio/features/Feature1E00EnableHiddenFeatures.h"
#include "devio/features/Feature1F1FFirmwareProperties.h"
#include "devio/features/Feature1F1FFirmwareProperty.h"
#include "devio/features/Feature1F20ADCMeasurement.h"
#include "devio/features/Feature2005ButtonSwapCancel.h"
#include "devio/features/Feature2006PointerAxesOrientation.h"
#include "devio/features/Feature2110SmartShift.h"
#include "devio/features/Feature2130RatchetWheel.h"
#include "devio/features/Feature2201AdjustableDPI.h"
#include "devio/features/Feature2205PointerMotionScaling.h"
#include "devio/features/Feature2230AngleSnapping.h"
#include "devio/features/Feature2240SurfaceTuning.h"
#include "devio/features/Feature2400HybridTracking.h"
#include "devio/features/Feature40A0FnInversion.h"
#include "devio/features/Feature40A2FnInversion.h"
#include "devio/features/Feature40A3FnInversion.h"
#include "devio/features/Feature4220LockKeyState.h"
#include "devio/features/Feature4521DisableKeys.h"
#include "devio/features/Feature4522DisableKeysByUsage.h"
#include "devio/features/Feature4530DualPlatform.h"
#include "devio/features/Feature4531MultiPlatform.h"
#include "devio/features/Feature4540KBLayout.h"
#include "devio/features/Feature4600Crown.h"
#include "devio/features/Feature6010Gestures.h"
#include "devio/features/Feature6012Gestures.h"
#include "devio/features/Feature6100TouchPadRawXY.h"
#include "devio/features/Feature6500Gestures.h"
#include "devio/features/Feature6501Gestures.h"
#include "devio/features/Feature8010Gkey.h"
#include "devio/features/Feature8020Mkeys.h"
#include "devio/features/Feature8030MR.h"
#include "devio/features/Feature8060ReportRate.h"
#include "devio/features/Feature8070ColorLEDEffects.h"
#include "devio/features/Feature8080PerKeyLighting.h"
#include "devio/features/Feature8090ModeStatus.h"
#include "devio/features/Feature8110MouseButtonSpy.h"
#include "devio/features/Feature8111LatencyMonitoring.h"
#include "devio/features/Feature8120GamingAttachments.h"
#include "devio/features/Feature8123ForceFeedback.h"
#include "devio/features/Feature8300Sidetone.h"
#include "devio/features/Feature8310Equalizer.h"
#include "devio/protocol/FeatureRegistry.h"
#include "tests/support/FeatureStack.h"
#include "tests/support/InclusionLines.h"
#include "tests/support/ScriptedReplyDevice.h"

namespace devio::test {
namespace {

constexpr int kNoRequest = -1;
constexpr Byte kIndex = 5;
// A reply carries at least this many parameter bytes (a short report).
constexpr std::size_t kShortReportParams = 3;

// An argument for any parameter: a value of 1 (a valid rate, sensor, index
// or setting), an empty list, or a place for an out-parameter.
template <class T>
struct Arg {
    std::decay_t<T> value = [] {
        if constexpr (std::is_arithmetic_v<std::decay_t<T>>) return std::decay_t<T>{1};
        else return std::decay_t<T>{};
    }();
    T get() { return value; }
};
template <class T>
struct Arg<T*> {
    T value{};
    T* get() { return &value; }
};

struct Operation {
    std::string name;
    int function;       // kNoRequest: sends nothing
    std::size_t reads;  // reply parameter bytes it decodes
    std::function<bool(const std::shared_ptr<IFeature>&)> call;
};

template <class I, class R, class... A>
Operation op(R (I::*method)(A...), const char* name, int function, std::size_t reads = 0) {
    return {name, function, reads, [method](const std::shared_ptr<IFeature>& feature) {
                auto typed = std::dynamic_pointer_cast<I>(feature);
                if (!typed) {
                    ADD_FAILURE() << "not of its interface";
                    return false;
                }
                std::tuple<Arg<A>...> args;
                return std::apply(
                    [&](auto&... a) {
                        if constexpr (std::is_void_v<R>) {
                            ((*typed).*method)(a.get()...);
                            return true;
                        } else {
                            return static_cast<bool>(((*typed).*method)(a.get()...));
                        }
                    },
                    args);
            }};
}

struct Member {
    int number;
    std::string digits;  // as the inclusion line spells them
    std::string className;
    std::function<bool(const std::shared_ptr<IFeature>&)> madeAsOwnClass;
    std::function<bool(IDevice&)> typedAccess;
    std::vector<Operation> operations;
};

template <class C, class I>
Member member(int number, const char* digits, const char* className, std::vector<Operation> operations) {
    return {number,
            digits,
            className,
            [](const std::shared_ptr<IFeature>& f) { return dynamic_cast<C*>(f.get()) != nullptr; },
            [](IDevice& d) { return d.feature<I>() != nullptr; },
            std::move(operations)};
}

// One member: its class, the digits of its inclusion line, then its operations
// in slot order, FN(f) for a plain request on function f.
#define MEMBER(Class, digits, ...)                                                 \
    [] {                                                                           \
        using I = I##Class;                                                        \
        return member<Class, I>(0x##digits, #digits, #Class, {__VA_ARGS__});       \
    }()
#define OP(name, ...) op(&I::name, #name, __VA_ARGS__)
#define FN(f) op(&I::Function##f, "Function" #f, f)

std::vector<Member> catalogue() {
    return {
        MEMBER(Feature0007DeviceFriendlyName, 0007,
               OP(GetFriendlyNameLen, 0, 1), OP(GetFriendlyNameChunk, 1), OP(GetDefaultFriendlyNameChunk, 2),
               OP(SetFriendlyNameChunk, 3), OP(ResetFriendlyName, 4)),
        MEMBER(Feature0020ConfigChange, 0020, OP(GetCookie, 0, 2), OP(SetCookie, 1)),
        MEMBER(Feature0021CryptoIdentifier, 0021, OP(GetIdentifier, 0), OP(RegenerateIdentifier, 2)),
        MEMBER(Feature1000BatteryUnifiedLeveStatus, 1000, OP(GetBatteryLevelStatus, 0), OP(GetBatteryCapability, 1)),
        MEMBER(Feature1001BatteryVoltage, 1001, FN(0), FN(1)),
        MEMBER(Feature1300LEDControl, 1300,
               OP(GetLEDCount, 0, 1), OP(GetLEDInfo, 1), OP(HasSWControl, 2, 1), OP(SetSWControl, 3),
               OP(GetLEDState, 4), OP(GetLEDStateAdditionalInfo, 4), OP(SetLEDState, 5), OP(GetNvConfig, 6),
               OP(SetNvConfig, 7)),
        MEMBER(Feature1800GenericTest, 1800, FN(0)),
        MEMBER(Feature1805OOBState, 1805, OP(SetOobState, 0)),
        MEMBER(Feature1806ConfigurableDeviceProperties, 1806, FN(0), FN(1), FN(2), FN(3)),
        MEMBER(Feature1814ChangeHost, 1814,
               OP(GetHostInfo, 0), OP(SetCurrentHost, 1), OP(GetCookies, 2), OP(SetCookie, 3)),
        MEMBER(Feature1815HostsInfos, 1815,
               OP(GetFeatureInfos, 0), OP(GetHostInfos, 1), FN(2), OP(GetHostFriendlyName, 2), FN(3), FN(4), FN(5),
               FN(6), OP(GetHostOSVersion, 7), FN(8)),
        MEMBER(Feature1981KeyboardBacklight, 1981, OP(GetBacklightDuration, 0, 1), OP(SetBacklightDuration, 1)),
        MEMBER(Feature1982Backlight, 1982, FN(0), FN(1), FN(2)),
        MEMBER(Feature1983KeyboardBacklight, 1983, FN(0), FN(1), FN(2), FN(3)),
        MEMBER(Feature1A00PresenterControl, 1A00, FN(0), FN(1), FN(2), FN(3)),
        MEMBER(Feature1A013DSensor, 1A01, FN(0), FN(1), FN(2), FN(3), FN(4)),
        MEMBER(Feature1BC0ReportHIDUsages, 1BC0, OP(NoRequestSlot1, kNoRequest), FN(1), FN(2)),
        MEMBER(Feature1C00PersistentRemappableAction, 1C00, FN(0), FN(1), FN(2), FN(3), FN(4), FN(5), FN(6)),
        MEMBER(Feature1D4BWirelessStatus, 1D4B),
        MEMBER(Feature1E00EnableHiddenFeatures, 1e00,
               OP(GetEnableHiddenFeatures, 0, 1), OP(SetEnableHiddenFeatures, 1)),
        MEMBER(Feature1F1FFirmwareProperty, 1F1F,
               OP(GetCount, 0, 1), FN(1), FN(2), FN(3), FN(4), FN(5), FN(6), OP(NoRequestSlot8, kNoRequest),
               OP(NoRequestSlot9, kNoRequest), OP(NoRequestSlot10, kNoRequest)),
        MEMBER(Feature1F20ADCMeasurement, 1F20, FN(0), FN(1), FN(2), FN(3), FN(4)),
        MEMBER(Feature2005ButtonSwapCancel, 2005, OP(GetSwapMode, 0, 1), OP(SetSwapMode, 1)),
        MEMBER(Feature2006PointerAxesOrientation, 2006, FN(0), FN(1)),
        MEMBER(Feature2110SmartShift, 2110, FN(0), FN(1)),
        MEMBER(Feature2130RatchetWheel, 2130, OP(GetWheelMode, 0, 1), OP(SetWheelMode, 1)),
        MEMBER(Feature2201AdjustableDPI, 2201,
               OP(GetSensorCount, 0, 1), OP(GetSensorDPIList, 1, 5), OP(GetSensorDPI, 2, 3), OP(GetDefaultDPI, 2),
               OP(SetSensorDPI, 3), OP(SetSensorDPIClamped, 1)),
        MEMBER(Feature2205PointerMotionScaling, 2205, OP(GetPointerScalingValue, 0), OP(SetPointerScalingValue, 1)),
        MEMBER(Feature2230AngleSnapping, 2230, OP(GetAngleSnapping, 0, 1), FN(1)),
        MEMBER(Feature2240SurfaceTuning, 2240, FN(0), FN(1), FN(2), FN(3), FN(4), FN(5), FN(6)),
        MEMBER(Feature2400HybridTracking, 2400,
               OP(IsHybridEngineEnabled, 0, 1), OP(EnableHybridEngine, 1), OP(GetHybridReportingMode, 2, 1),
               OP(SetHybridReportingMode, 3)),
        MEMBER(Feature40A0FnInversion, 40A0, FN(0), FN(1)),
        MEMBER(Feature40A2FnInversion, 40A2, FN(0), OP(SetGlobalFnInversion, 1)),
        MEMBER(Feature40A3FnInversion, 40A3, FN(0), OP(SetGlobalFnInversion, 1)),
        MEMBER(Feature4220LockKeyState, 4220, OP(GetLockState, 0, 1)),
        MEMBER(Feature4521DisableKeys, 4521, FN(0), FN(1), OP(SetDisabledKeys, 2)),
        MEMBER(Feature4522DisableKeysByUsage, 4522, FN(0), FN(1), FN(2), FN(3)),
        MEMBER(Feature4530DualPlatform, 4530, OP(GetPlatform, 0, 1), OP(SetPlatform, 1)),
        MEMBER(Feature4531MultiPlatform, 4531,
               OP(GetFeatureInfos, 0), OP(GetPlatformDescriptor, 1), OP(GetHostPlatform, 2), OP(setHostPlatform, 3)),
        MEMBER(Feature4540KBLayout, 4540, OP(GetKeyboardLayout, 0, 1)),
        MEMBER(Feature4600Crown, 4600, FN(0), FN(1), OP(SetMode, 2)),
        MEMBER(Feature6010Gestures, 6010, FN(0), FN(1)),
        MEMBER(Feature6012Gestures, 6012, FN(0), FN(1)),
        MEMBER(Feature6100TouchPadRawXY, 6100, FN(0), FN(1), OP(NoRequestSlot3, kNoRequest)),
        MEMBER(Feature6500Gestures, 6500,
               OP(GetGestureCount, 0, 1), OP(GetGestureIDInfo, 1), OP(IsEnabled, 2), OP(Enable, 3), FN(4),
               OP(NoRequestSlot5, kNoRequest), OP(NoRequestSlot6, kNoRequest), OP(HandleReport, kNoRequest)),
        MEMBER(Feature6501Gestures, 6501,
               OP(GetRawDescriptor, 0, 4), OP(GetGestureInfo, 0), OP(IsEnabled, 1), OP(Enable, 2), OP(IsDiverted, 3),
               OP(Divert, 4), OP(GetSpec, 5), OP(ParamDefault, 6), OP(GetParam, 7), OP(SetParam, 8)),
        MEMBER(Feature8010Gkey, 8010, OP(GetCount, 0, 1), FN(1), FN(2)),
        MEMBER(Feature8020Mkeys, 8020, OP(GetCount, 0, 1), FN(1)),
        MEMBER(Feature8030MR, 8030, FN(0)),
        MEMBER(Feature8060ReportRate, 8060,
               OP(GetSupportedReportRates, 0, 1), OP(GetReportRate, 1, 1), OP(SetReportRate, 2)),
        MEMBER(Feature8070ColorLEDEffects, 8070,
               OP(GetZoneCount, 0, 5), OP(GetZoneInfo, 1), FN(14), OP(GetZoneEffectInfo, 2), FN(3),
               OP(GetEnumeratedZones, kNoRequest), OP(GetEnumeratedEffects, kNoRequest), OP(GetNvConfig, 4, 5),
               OP(SetNvConfig, 5), FN(6), FN(7), FN(8), FN(9), FN(10), FN(11), FN(12), FN(13)),
        MEMBER(Feature8080PerKeyLighting, 8080,
               FN(0), FN(1), FN(2), OP(Function2Alternate, 2), FN(3), FN(4), FN(5), OP(Function5Alternate, 5)),
        MEMBER(Feature8090ModeStatus, 8090, FN(0)),
        MEMBER(Feature8110MouseButtonSpy, 8110, FN(0), FN(1), FN(2), FN(3), FN(4)),
        MEMBER(Feature8111LatencyMonitoring, 8111, FN(0), FN(1)),
        MEMBER(Feature8120GamingAttachments, 8120, FN(0), FN(1), FN(2)),
        MEMBER(Feature8123ForceFeedback, 8123,
               FN(0), FN(1), OP(NoRequestSlot3, kNoRequest), OP(NoRequestSlot4, kNoRequest),
               OP(NoRequestSlot5, kNoRequest), OP(NoRequestSlot6, kNoRequest), FN(3), FN(4), FN(5), FN(6), FN(7),
               FN(8)),
        MEMBER(Feature8300Sidetone, 8300, OP(getSidetoneLevel, 0, 1), FN(1)),
        MEMBER(Feature8310Equalizer, 8310, OP(getEQInfo, 0), FN(1), FN(2), FN(3), FN(4), FN(5)),
    };
}

class CatalogueTest : public ::testing::Test {
protected:
    // The function number of each request the call sent.
    std::vector<int> functions_sent(const Operation& op, const std::shared_ptr<IFeature>& feature) {
        device_->clear_requests();
        op.call(feature);
        std::vector<int> functions;
        for (const auto& request : device_->requests()) {
            if (request[2] == kIndex) functions.push_back(request[3] >> 4);
        }
        return functions;
    }
    // Every sending operation fails with CommandResponseTooShort on a reply
    // of params parameter bytes.
    void expect_too_short(const Operation& op, const std::shared_ptr<IFeature>& feature, std::size_t params) {
        device_->set_script([params](const std::vector<Byte>& request) {
            return ScriptedReplyDevice::long_reply(request, params);
        });
        set_thread_error(NoError);
        EXPECT_FALSE(op.call(feature)) << params << " parameter bytes";
        EXPECT_EQ(thread_error().err, CommandResponseTooShort) << params << " parameter bytes";
        device_->set_script({});
    }

    std::shared_ptr<ScriptedReplyDevice> device_ = std::make_shared<ScriptedReplyDevice>();
};

TEST_F(CatalogueTest, EveryMemberIsRegisteredAnnouncedAndSendsItsFunctions) {
    const std::string log = [] {
        OwnLogFile::contains("Devio: Feature8310 included");
        return OwnLogFile::read();
    }();
    for (const auto& m : catalogue()) {
        SCOPED_TRACE(m.className);
        EXPECT_TRUE(FeatureRegistry::registered(m.number));
        const auto feature = device_->add(m.number, kIndex);
        ASSERT_TRUE(feature);
        EXPECT_TRUE(m.madeAsOwnClass(feature));
        EXPECT_EQ(feature->featureId(), m.number);
        EXPECT_TRUE(m.typedAccess(*device_));

        std::vector<std::string> ownLines;
        for (const auto& line : linesWithMessage(log, "Devio: Feature" + m.digits + " included")) {
            if (line.find("-" + m.className + "-") != std::string::npos) ownLines.push_back(line);
        }
        EXPECT_EQ(ownLines, std::vector<std::string>{inclusionLine(m.className, m.digits)});

        for (const auto& op : m.operations) {
            SCOPED_TRACE(op.name);
            const auto sent = functions_sent(op, feature);
            if (op.function == kNoRequest) {
                EXPECT_TRUE(sent.empty());
                continue;
            }
            ASSERT_FALSE(sent.empty());
            EXPECT_EQ(sent.front(), op.function);
            expect_too_short(op, feature, 0);
            if (op.reads > kShortReportParams) expect_too_short(op, feature, op.reads - 1);
        }
    }
}

// Two classes for 0x1F1F: both announce themselves, the registry makes one,
// and either interface reaches it.
TEST_F(CatalogueTest, FirmwarePropertiesHasTwoClassesAndOneEntry) {
    ASSERT_TRUE(OwnLogFile::contains("Devio: Feature1F1F included"));
    const auto lines = linesWithMessage(OwnLogFile::read(), "Devio: Feature1F1F included");
    EXPECT_EQ(lines.size(), 2u);
    for (const char* className : {"Feature1F1FFirmwareProperties", "Feature1F1FFirmwareProperty"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), inclusionLine(className, "1F1F")), lines.end()) << className;
    }
    device_->add(0x1F1F, kIndex);
    EXPECT_TRUE(device_->feature<IFeature1F1FFirmwareProperties>());
    EXPECT_TRUE(device_->feature<IFeature1F1FFirmwareProperty>());
}

}  // namespace
}  // namespace devio::test
