// Every class of the feature catalogue, walked from one table: the registry
// makes it under its number, it logs its inclusion line once, the typed
// accessor hands it out, each operation sends its own function numbers (or
// nothing) with its parameters, a reply shorter than an operation reads
// fails with CommandResponseTooShort, a pending-change setter queues while
// the device is away, and each notification or other program's reply raises
// its event under its name.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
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
#include "devio/features/Feature1B00SpecialKeys.h"
#include "devio/features/Feature1B03SpecialKeys.h"
#include "devio/features/Feature1B04SpecialKeys.h"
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
#include "devio/features/Feature2121HiResWheel.h"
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
#include "tests/support/ManualRunLoopQueue.h"
#include "tests/support/ScriptedReplyDevice.h"

namespace devio::test {
namespace {

using Bytes = std::vector<Byte>;
// Passed as the function of an operation that sends no request; op then leaves the row's functions
// empty, so the test expects nothing sent.
constexpr int kNoRequest = -1;
// The index every feature is added under; requests_of keeps only requests whose byte 2 equals it.
constexpr Byte kIndex = 5;
// A reply carries at least this many parameter bytes (a short report).
constexpr std::size_t kShortReportParams = 3;
// Passed to onUnexpectedResponse by FOREIGN rows as the reply's software id.
constexpr unsigned kOtherProgram = 6;  // another program's software id
// The parameters of the notifications and other programs' replies that the
// event rows deliver: long enough for every decoder.
const Bytes kEventParams(16, 0x01);

// An argument for any parameter: a value of 1 (a valid rate, sensor, index,
// flag or setting), an empty text or list, or a place for an out-parameter.
template <class T>
struct Arg {
    // Arithmetic parameters get 1, everything else a default-constructed value. For example,
    // Arg<int> holds 1, and Arg<const std::string&> decays to std::string and holds an empty text.
    std::decay_t<T> value = [] {
        if constexpr (std::is_arithmetic_v<std::decay_t<T>>) return std::decay_t<T>{1};
        else return std::decay_t<T>{};
    }();
    // Returns T itself, so for a reference parameter the call binds to the value kept in this Arg.
    T get() { return value; }
};
template <class T>
struct Arg<T*> {
    // Out-parameters receive the address of a value-initialized T that outlives the call, because
    // the tuple of Args lives for the whole invocation.
    T value{};
    T* get() { return &value; }
};

// A device that keeps a friendly name and its default, answering 0x0007's
// chunked requests: a chunk read back echoes its offset.
struct FriendlyNameDevice {
    // Because a chunk holds at most 15 characters, this name is read at offsets 0 and 15.
    std::string name = "Study keyboard, left";  // 20 characters: two chunks
    std::string byDefault = "Keyboard";
    Byte maxLength = 32;
    // A nonzero shift makes the device answer for an offset other than the one asked for.
    Byte echoShift = 0;  // added to the echoed offset

    // Keeps the request's first 4 bytes as the reply header and takes the function from the high
    // nibble of byte 3. Function 0 answers the three lengths, 1 and 2 answer chunks, 3 answers a
    // write, and any other function answers the default name's length. The reply is then padded to
    // 16 parameter bytes.
    Bytes answer(const Bytes& request) const {
        Bytes reply(request.begin(), request.begin() + 4);
        const int function = request[3] >> 4;
        const Bytes params(request.begin() + 4, request.end());
        const auto chunk = [&](const std::string& text) {
            // Clamping to the text length turns an offset past the end into an empty part instead
            // of a substr exception.
            const std::size_t at = std::min<std::size_t>(params.at(0), text.size());
            // The echoed offset is the requested one plus echoShift, not the clamped one.
            reply.push_back(static_cast<Byte>(params.at(0) + echoShift));
            // For example, offset 15 of the 20-character name gives its last 5 characters, and the
            // padding below zeroes the rest.
            const std::string part = text.substr(at, 15);
            reply.insert(reply.end(), part.begin(), part.end());
        };
        switch (function) {
            case 0: reply.insert(reply.end(), {static_cast<Byte>(name.size()), maxLength,
                                               static_cast<Byte>(byDefault.size())}); break;
            case 1: chunk(name); break;
            case 2: chunk(byDefault); break;
            // A write answers its offset plus the number of characters it carried. For example,
            // params 0F followed by 5 characters gives 0x0F + 6 - 1 = 20, the length
            // SetFriendlyName reports.
            case 3: reply.push_back(static_cast<Byte>(params.at(0) + params.size() - 1)); break;
            default: reply.push_back(static_cast<Byte>(byDefault.size())); break;
        }
        // Every reply carries 16 parameter bytes, whatever the function wrote.
        reply.resize(4 + 16, 0);
        return reply;
    }
    ScriptedReplyDevice::Script script() const {
        // Captures a copy of the device. A change to the struct afterwards, such as clearing the
        // name, needs a fresh script() call.
        return [device = *this](const Bytes& request) { return device.answer(request); };
    }
};

// One row of a member: an operation in slot order, or an event the class raises.
struct Row {
    std::string name;
    std::vector<int> functions;          // of the requests it sends, in order
    // Used by the too-short check: a reply of reads - 1 bytes must fail when reads exceeds
    // kShortReportParams.
    std::size_t reads = 0;               // reply parameter bytes it decodes
    Bytes params;                        // of its first request
    // Every request the row sends must carry this cache flag.
    bool cached = false;                 // its requests allow the reply cache
    ScriptedReplyDevice::Script answer;  // the device's answers; none: zeros
    // When not empty, the row is also run while the device is away and must queue and log this
    // text.
    std::string queueText;               // a pending-change setter: logged when it queues
    // Returns the operation's success; void operations count as success.
    std::function<bool(const std::shared_ptr<IFeature>&)> call;
    std::string raises;  // an event row: "<kind>::<callback>" ...
    // Only event rows set heard, and the test picks the event branch by its presence.
    std::function<std::vector<std::string>(const std::shared_ptr<IFeature>&)> heard;  // ... and what was raised

    // Each builder returns a changed copy, so rows chain in the catalogue, for example
    // OP(GetCount, 0, 1).fromCache() or OP(SetCookie, 1).sends({0, 1}).
    Row sends(Bytes p) const { return with([&](Row& r) { r.params = std::move(p); }); }
    Row then(const std::vector<int>& more) const {
        return with([&](Row& r) { r.functions.insert(r.functions.end(), more.begin(), more.end()); });
    }
    Row fromCache() const { return with([](Row& r) { r.cached = true; }); }
    Row answering(ScriptedReplyDevice::Script s) const { return with([&](Row& r) { r.answer = std::move(s); }); }
    Row queuing(std::string text) const { return with([&](Row& r) { r.queueText = std::move(text); }); }

private:
    // Copies *this, applies change to the copy and returns it, leaving the original row untouched.
    template <class F>
    Row with(F change) const {
        Row r = *this;
        change(r);
        return r;
    }
};

// Builds an operation row. Its call casts the feature to interface I, fills one Arg per parameter
// and invokes the member pointer. A void method counts as success, and any other result is
// converted to bool.
template <class I, class R, class... A>
Row op(R (I::*method)(A...), const char* name, int function, std::size_t reads = 0) {
    Row row;
    row.name = name;
    // A row with kNoRequest keeps no functions and therefore expects no request.
    if (function != kNoRequest) row.functions = {function};
    row.reads = reads;
    row.call = [method](const std::shared_ptr<IFeature>& feature) {
        auto typed = std::dynamic_pointer_cast<I>(feature);
        // A feature that is not of the interface fails the test and reports the call as failed.
        if (!typed) {
            ADD_FAILURE() << "not of its interface";
            return false;
        }
        // std::apply unpacks the tuple, so each parameter gets its own Arg's get(), for example 1,
        // an empty text or a pointer.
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
    };
    return row;
}

// The names of the events of kind E that deliver raised, taken from the run
// loop, where an event's name travels with it.
template <class E>
std::vector<std::string> heard(const std::shared_ptr<IFeature>& feature, const std::function<void(Feature&)>& deliver) {
    // The feature must be both a producer of this event kind and a Feature, since deliver needs
    // the concrete type to inject a report.
    auto* producer = dynamic_cast<Producer<E>*>(feature.get());
    auto* own = dynamic_cast<Feature*>(feature.get());
    if (producer == nullptr || own == nullptr) {
        ADD_FAILURE() << "not a producer of the event kind";
        return {};
    }
    // After deliver, only the names queued here are compared, and nothing is run.
    ManualRunLoopQueue queue;
    E listener;
    // Run-loop delivery makes each raised event leave its name in the queue instead of calling the
    // listener.
    producer->subscribe(&listener, kDeliveryRunLoop);
    deliver(*own);
    const auto names = queue.names();
    // Unsubscribing before the local listener is destroyed keeps the producer from holding a
    // dangling subscriber.
    producer->unsubscribe(&listener);
    return names;
}

// An event row: what deliver hands the class raises the event.
template <class E>
Row raising(std::string name, const char* raises, std::function<void(Feature&)> deliver) {
    Row row;
    row.name = std::move(name);
    row.raises = raises;
    row.heard = [deliver = std::move(deliver)](const std::shared_ptr<IFeature>& feature) {
        return heard<E>(feature, deliver);
    };
    return row;
}

struct Member {
    // The feature number the registry knows the class by.
    int number;
    std::string digits;  // as the inclusion line spells them
    std::string className;
    // Checks that the registry built class C itself, not merely something of its interface.
    std::function<bool(const std::shared_ptr<IFeature>&)> madeAsOwnClass;
    // Checks that the device's typed accessor finds the feature through interface I.
    std::function<bool(IDevice&)> typedAccess;
    std::vector<Row> rows;
};

template <class C, class I>
Member member(int number, const char* digits, const char* className, std::vector<Row> rows) {
    return {number,
            digits,
            className,
            [](const std::shared_ptr<IFeature>& f) { return dynamic_cast<C*>(f.get()) != nullptr; },
            [](IDevice& d) { return d.feature<I>() != nullptr; },
            std::move(rows)};
}

// One member: its class, the digits of its inclusion line, then its
// operations in slot order and its events.
#define MEMBER(Class, digits, ...)                                           \
    [] {                                                                     \
        using I = I##Class;                                                  \
        return member<Class, I>(0x##digits, #digits, #Class, {__VA_ARGS__}); \
    }()
// An operation: its name, its function, the reply bytes it reads.
#define OP(name, ...) op(&I::name, #name, __VA_ARGS__)
// One of an overloaded name's forms, by its parameter list.
#define OVERLOAD(name, parameters, ...) op(static_cast<bool(I::*) parameters>(&I::name), #name, __VA_ARGS__)
// A plain request on function f.
#define FN(f) op(&I::Function##f, "Function" #f, f)
// A notification on function raises the event.
#define NOTE(Kind, function, callback)                                                  \
    raising<I::Kind>("notification on fn " #function, #Kind "::" #callback,            \
                     [](Feature& f) { f.onFeatureReport(function, kEventParams); })
// Another program's reply on function raises the event.
#define FOREIGN(Kind, function, callback)                                                \
    raising<I::Kind>("other program's reply on fn " #function, #Kind "::" #callback,    \
                     [](Feature& f) { f.onUnexpectedResponse(function, kOtherProgram, kEventParams); })

// Each member's digits are pasted after 0x for its number and stringified for the log match, so
// they must be written as its inclusion line spells them, for example 1e00. An OP lists its
// function and reply bytes read, FN(3) expects function 3 with empty parameters, and then() adds
// later requests. For example, the whole friendly-name read sends function 0 and then function 1
// twice.
std::vector<Member> catalogue() {
    return {
        MEMBER(Feature0007DeviceFriendlyName, 0007,
               OP(GetFriendlyNameLen, 0, 3),
               OVERLOAD(GetFriendlyName, (std::string*), 0).then({1, 1}).answering(FriendlyNameDevice{}.script()),
               OVERLOAD(GetFriendlyName, (int, std::vector<Byte>*), 1, 1).sends({1}),
               OVERLOAD(GetDefaultFriendlyName, (std::string*), 0).then({2}).answering(FriendlyNameDevice{}.script()),
               OVERLOAD(GetDefaultFriendlyName, (int, std::vector<Byte>*), 2, 1).sends({1}),
               OVERLOAD(SetFriendlyName, (const std::string&, int*), 0).then({3}),
               OVERLOAD(SetFriendlyName, (int, const std::vector<Byte>&, int*), 3, 1).sends({1}),
               OP(ResetFriendlyName, 4, 1)),
        MEMBER(Feature0020ConfigChange, 0020,
               OP(GetCookie, 0, 2), OP(SetCookie, 1).sends({0, 1}), FOREIGN(ConfigReport, 1, onCookieSet)),
        MEMBER(Feature0021CryptoIdentifier, 0021,
               OP(GetIdentifier, 0), OP(RegenerateIdentifier, 2), NOTE(RegenDetect, 0, onRegenerateIdentifier), NOTE(RegenDetect, 3, onRegenerateIdentifier)),
        MEMBER(Feature1000BatteryUnifiedLeveStatus, 1000,
               OP(GetBatteryLevelStatus, 0), OP(GetBatteryCapability, 1), NOTE(Report, 0, onBatteryLevelStatus), NOTE(Report, 3, onBatteryLevelStatus)),
        MEMBER(Feature1001BatteryVoltage, 1001, FN(0), FN(1), NOTE(Report, 0, OnBatteryInfoChange), NOTE(Report, 3, OnBatteryInfoChange)),
        MEMBER(Feature1300LEDControl, 1300,
               OP(GetLEDCount, 0, 1), OP(GetLEDInfo, 1), OP(HasSWControl, 2, 1), OP(SetSWControl, 3).sends({1}),
               OP(GetLEDState, 4), OP(GetLEDStateAdditionalInfo, 4), OP(SetLEDState, 5), OP(GetNvConfig, 6),
               OP(SetNvConfig, 7)),
        MEMBER(Feature1800GenericTest, 1800, FN(0), NOTE(GenericResponse, 0, onTestResponse), NOTE(GenericResponse, 3, onTestResponse)),
        MEMBER(Feature1805OOBState, 1805, OP(SetOobState, 0)),
        MEMBER(Feature1806ConfigurableDeviceProperties, 1806, FN(0), FN(1), FN(2), FN(3)),
        MEMBER(Feature1814ChangeHost, 1814,
               OP(GetHostInfo, 0), OP(SetCurrentHost, 1).sends({1}), OP(GetCookies, 2), OP(SetCookie, 3),
               NOTE(CookieChange, 0, onCookieChange), NOTE(CookieChange, 3, onCookieChange)),
        MEMBER(Feature1815HostsInfos, 1815,
               OP(GetFeatureInfos, 0), OP(GetHostInfos, 1), FN(2), OP(GetHostFriendlyName, 2), FN(3), FN(4), FN(5),
               FN(6), OP(GetHostOSVersion, 7), FN(8)),
        MEMBER(Feature1981KeyboardBacklight, 1981,
               OP(GetBacklightDuration, 0, 1), OP(SetBacklightDuration, 1).sends({1}),
               NOTE(Report, 0, onBacklightChangeEvent), NOTE(Report, 3, onBacklightChangeEvent)),
        MEMBER(Feature1982Backlight, 1982, FN(0), FN(1), FN(2), NOTE(Report, 0, onBacklightInfoEvent), NOTE(Report, 3, onBacklightInfoEvent)),
        MEMBER(Feature1983KeyboardBacklight, 1983, FN(0), FN(1), FN(2), FN(3), NOTE(Report, 0, onBacklightEventChange), NOTE(Report, 3, onBacklightEventChange)),
        MEMBER(Feature1A00PresenterControl, 1A00, FN(0), FN(1), FN(2), FN(3)),
        MEMBER(Feature1A013DSensor, 1A01,
               FN(0), FN(1), FN(2), FN(3), FN(4), NOTE(Notif1Report, 0, onNotif1), NOTE(Notif2Report, 1, onNotif2),
               NOTE(RawXYZReport, 2, onRawXYZReport)),
        MEMBER(Feature1B00SpecialKeys, 1B00,
               OP(GetCount, 0, 1).fromCache(), OP(GetCtrlIdInfo, 1, 5).sends({1}).fromCache(),
               NOTE(KeyReport, 0, onKeyChange)),
        MEMBER(Feature1B03SpecialKeys, 1B03,
               OP(GetCount, 0, 1).fromCache(), OP(GetCtrlIdInfo, 1, 5).sends({1}).fromCache(),
               OP(GetCtrlIdReporting, 4, 3).sends({0, 1}),
               OP(SetCtrlIdReporting, 5).sends({0, 1, 1}).queuing("Feature 0x1B03 caching pending change"),
               NOTE(KeyReport, 0, onKeyChange), FOREIGN(KeyReport, 5, OnKeyDiverted)),
        MEMBER(Feature1B04SpecialKeys, 1B04,
               OP(GetCount, 0, 1).fromCache(), OP(GetCtrlIdInfo, 1, 5).sends({1}).fromCache(),
               OP(GetCtrlIdReporting, 2, 3).sends({0, 1}),
               OP(SetCtrlIdReporting, 3).sends({0, 1, 1, 0, 1}).queuing("Feature 0x1B04 caching pending change"),
               NOTE(KeyReport, 0, onKeyChange), NOTE(RawXYReport, 1, onRawXY), FOREIGN(KeyReport, 3, OnKeyDiverted)),
        MEMBER(Feature1BC0ReportHIDUsages, 1BC0,
               OP(NoRequestSlot1, kNoRequest), FN(1), FN(2), NOTE(Report, 0, OnUsageEvent), NOTE(Report, 3, OnUsageEvent)),
        MEMBER(Feature1C00PersistentRemappableAction, 1C00, FN(0), FN(1), FN(2), FN(3), FN(4), FN(5), FN(6)),
        MEMBER(Feature1D4BWirelessStatus, 1D4B, NOTE(Report, 0, onWirelessStatusEvent)),
        MEMBER(Feature1E00EnableHiddenFeatures, 1e00,
               OP(GetEnableHiddenFeatures, 0, 1), OP(SetEnableHiddenFeatures, 1).sends({1})),
        MEMBER(Feature1F1FFirmwareProperty, 1F1F,
               OP(GetCount, 0, 1), FN(1), FN(2), FN(3), FN(4), FN(5), FN(6), OP(NoRequestSlot8, kNoRequest),
               OP(NoRequestSlot9, kNoRequest), OP(NoRequestSlot10, kNoRequest),
               NOTE(Notification, 0, onPropertyChanged), NOTE(Report, 1, onReport)),
        MEMBER(Feature1F20ADCMeasurement, 1F20, FN(0), FN(1), FN(2), FN(3), FN(4), NOTE(Report, 0, onStatusChange), NOTE(Report, 3, onStatusChange)),
        MEMBER(Feature2005ButtonSwapCancel, 2005,
               OP(GetSwapMode, 0, 1),
               OP(SetSwapMode, 1).sends({1}).queuing("Feature 0x2005 caching pending change"),
               FOREIGN(SettingChange, 1, onSettingChange)),
        MEMBER(Feature2006PointerAxesOrientation, 2006, FN(0), FN(1)),
        MEMBER(Feature2110SmartShift, 2110, FN(0), FN(1)),
        MEMBER(Feature2121HiResWheel, 2121,
               OP(GetWheelInfo, 0, 2).fromCache(),
               OVERLOAD(GetWheelMode, (bool*, bool*, int*, int*), 1, 3),
               OVERLOAD(GetWheelMode, (bool*, bool*, bool*, int*, int*), 1, 3),
               OVERLOAD(SetWheelMode, (bool, bool, unsigned char, unsigned char, bool*, bool*, int*, int*), 2, 3)
                   .sends({0x03, 1, 1}),
               OVERLOAD(SetWheelMode,
                        (bool, bool, bool, unsigned char, unsigned char, bool*, bool*, bool*, int*, int*), 2, 3)
                   .sends({0x07, 1, 1}),
               OP(GetRatchetSwitch, 3, 1),
               NOTE(Report, 0, onWheelMovement), NOTE(RatchetSwitch, 1, onRatchetSwitch),
               FOREIGN(SettingChange, 2, onSettingChange)),
        MEMBER(Feature2130RatchetWheel, 2130,
               OP(GetWheelMode, 0, 1), OP(SetWheelMode, 1).sends({1}), NOTE(Report, 0, onWheelMovement), NOTE(Report, 3, onWheelMovement)),
        MEMBER(Feature2201AdjustableDPI, 2201,
               OP(GetSensorCount, 0, 1).fromCache(), OP(GetSensorDPIList, 1, 5).sends({1}).fromCache(),
               OP(GetSensorDPI, 2, 3).sends({1}), OP(GetDefaultDPI, 2).sends({1}).fromCache(),
               OP(SetSensorDPI, 3).sends({1, 0, 1}), OP(SetSensorDPIClamped, 1).sends({1}).fromCache()),
        MEMBER(Feature2205PointerMotionScaling, 2205, OP(GetPointerScalingValue, 0), OP(SetPointerScalingValue, 1)),
        MEMBER(Feature2230AngleSnapping, 2230, OP(GetAngleSnapping, 0, 1), FN(1)),
        MEMBER(Feature2240SurfaceTuning, 2240,
               FN(0), FN(1), FN(2), FN(3), FN(4), FN(5), FN(6), NOTE(Report, 0, onShutterCalibrationDone),
               NOTE(Report, 1, onSqualCalibrationDone)),
        MEMBER(Feature2400HybridTracking, 2400,
               OP(IsHybridEngineEnabled, 0, 1), OP(EnableHybridEngine, 1).sends({1}), OP(GetHybridReportingMode, 2, 1),
               OP(SetHybridReportingMode, 3).sends({1}), NOTE(Report, 0, onHybridRawData),
               NOTE(Report, 1, onHybridStateChange)),
        MEMBER(Feature40A0FnInversion, 40A0, FN(0), FN(1)),
        MEMBER(Feature40A2FnInversion, 40A2,
               FN(0), OP(SetGlobalFnInversion, 1).sends({1}).queuing("Feature 0x40A2 caching pending change"),
               FOREIGN(SettingChange, 1, onSettingChange)),
        MEMBER(Feature40A3FnInversion, 40A3,
               FN(0), OP(SetGlobalFnInversion, 1).sends({1}), NOTE(Report, 0, onFLockChange), NOTE(Report, 3, onFLockChange)),
        MEMBER(Feature4220LockKeyState, 4220, OP(GetLockState, 0, 1), NOTE(Report, 0, onLockKeyChange), NOTE(Report, 3, onLockKeyChange)),
        MEMBER(Feature4521DisableKeys, 4521,
               FN(0), FN(1), OP(SetDisabledKeys, 2).sends({1}).queuing("Feature 0x4521 caching pending change"),
               FOREIGN(SettingChange, 2, onSettingChange)),
        MEMBER(Feature4522DisableKeysByUsage, 4522, FN(0), FN(1), FN(2), FN(3)),
        MEMBER(Feature4530DualPlatform, 4530,
               OP(GetPlatform, 0, 1), OP(SetPlatform, 1).sends({1}), NOTE(Report, 0, onPlatformChangeEvent), NOTE(Report, 3, onPlatformChangeEvent)),
        MEMBER(Feature4531MultiPlatform, 4531,
               OP(GetFeatureInfos, 0), OP(GetPlatformDescriptor, 1), OP(GetHostPlatform, 2), OP(setHostPlatform, 3),
               NOTE(Report, 0, onPlatformChangeEvent), NOTE(Report, 3, onPlatformChangeEvent)),
        MEMBER(Feature4540KBLayout, 4540, OP(GetKeyboardLayout, 0, 1)),
        MEMBER(Feature4600Crown, 4600,
               FN(0), FN(1), OP(SetMode, 2).sends({1}), NOTE(CrownEvent, 0, onCrownEvent),
               NOTE(CrownEvent, 1, onModeChanged)),
        MEMBER(Feature6010Gestures, 6010, FN(0), FN(1), NOTE(Report, 0, onReport), NOTE(Report, 3, onReport)),
        MEMBER(Feature6012Gestures, 6012, FN(0), FN(1), NOTE(Report, 0, onReport), NOTE(Report, 3, onReport)),
        MEMBER(Feature6100TouchPadRawXY, 6100,
               FN(0), FN(1), OP(NoRequestSlot3, kNoRequest), NOTE(Report, 0, onDualXYData),
               NOTE(Report, 1, onModeChanged)),
        MEMBER(Feature6500Gestures, 6500,
               OP(GetGestureCount, 0, 1), OP(GetGestureIDInfo, 1), OP(IsEnabled, 2), OP(Enable, 3), FN(4),
               OP(NoRequestSlot5, kNoRequest), OP(NoRequestSlot6, kNoRequest), OP(HandleReport, kNoRequest),
               NOTE(Report, 0, OnGestureRotateEvent), NOTE(Report, 1, OnGestureScrollEvent),
               NOTE(Report, 2, OnGestureSwipeEvent), NOTE(Report, 3, OnGestureTapEvent),
               NOTE(Report, 4, OnGestureZoomEvent)),
        MEMBER(Feature6501Gestures, 6501,
               OP(GetRawDescriptor, 0, 4), OP(GetGestureInfo, 0), OP(IsEnabled, 1), OP(Enable, 2), OP(IsDiverted, 3),
               OP(Divert, 4), OP(GetSpec, 5), OP(ParamDefault, 6), OP(GetParam, 7), OP(SetParam, 8), FN(9), FN(10),
               FN(11), FN(12), FN(13), FN(14), FN(15),
               NOTE(GestureReport, 0, OnGesture), NOTE(GestureReport, 1, OnGestureDiverted),
               NOTE(GestureReport, 2, OnGestureDxDy), NOTE(GestureReport, 3, OnGestureEnabled),
               NOTE(GestureReport, 4, OnGestureFingerProgress), NOTE(GestureReport, 5, OnGestureFingerStart),
               NOTE(GestureReport, 6, OnGestureTriggerXY), NOTE(GestureReport, 7, OnGestureUnknown),
               NOTE(GestureReport, 8, OnParamChange)),
        MEMBER(Feature8010Gkey, 8010, OP(GetCount, 0, 1), FN(1), FN(2), NOTE(Report, 0, onButtonReport), NOTE(Report, 3, onButtonReport)),
        MEMBER(Feature8020Mkeys, 8020, OP(GetCount, 0, 1), FN(1), NOTE(Report, 0, onButtonReport), NOTE(Report, 3, onButtonReport)),
        MEMBER(Feature8030MR, 8030, FN(0), NOTE(Report, 0, onButtonReport), NOTE(Report, 3, onButtonReport)),
        MEMBER(Feature8060ReportRate, 8060,
               OP(GetSupportedReportRates, 0, 1), OP(GetReportRate, 1, 1), OP(SetReportRate, 2).sends({1})),
        MEMBER(Feature8070ColorLEDEffects, 8070,
               OP(GetZoneCount, 0, 5), OP(GetZoneInfo, 1).sends({1}), FN(14), OP(GetZoneEffectInfo, 2).sends({1, 1}),
               FN(3), OP(GetEnumeratedZones, kNoRequest), OP(GetEnumeratedEffects, kNoRequest),
               OP(GetNvConfig, 4, 5).sends({0, 1}), OP(SetNvConfig, 5).sends({0, 1, 1, 1, 1}), FN(6), FN(7), FN(8),
               FN(9), FN(10), FN(11), FN(12), FN(13), NOTE(Report, 0, onSyncReport)),
        MEMBER(Feature8080PerKeyLighting, 8080,
               FN(0), FN(1), FN(2), OP(Function2Alternate, 2), FN(3), FN(4), FN(5), OP(Function5Alternate, 5)),
        MEMBER(Feature8090ModeStatus, 8090, FN(0), NOTE(Report, 0, onStatusReport), NOTE(Report, 3, onStatusReport)),
        MEMBER(Feature8110MouseButtonSpy, 8110, FN(0), FN(1), FN(2), FN(3), FN(4), NOTE(Report, 0, onButtonReport), NOTE(Report, 3, onButtonReport)),
        MEMBER(Feature8111LatencyMonitoring, 8111, FN(0), FN(1), NOTE(Report, 0, onLatencyEvent), NOTE(Report, 3, onLatencyEvent)),
        MEMBER(Feature8120GamingAttachments, 8120, FN(0), FN(1), FN(2), NOTE(Report, 0, onAttachmentChanged), NOTE(Report, 3, onAttachmentChanged)),
        MEMBER(Feature8123ForceFeedback, 8123,
               FN(0), FN(1), OP(NoRequestSlot3, kNoRequest), OP(NoRequestSlot4, kNoRequest),
               OP(NoRequestSlot5, kNoRequest), OP(NoRequestSlot6, kNoRequest), FN(3), FN(4), FN(5), FN(6), FN(7),
               FN(8), NOTE(ForceNotification, 0, onExpiredForces), NOTE(ForceNotification, 3, onExpiredForces)),
        MEMBER(Feature8300Sidetone, 8300, OP(getSidetoneLevel, 0, 1), FN(1)),
        MEMBER(Feature8310Equalizer, 8310, OP(getEQInfo, 0), FN(1), FN(2), FN(3), FN(4), FN(5)),
    };
}

class CatalogueTest : public ::testing::Test {
protected:
    // Parallel lists: the requests sent to kIndex and, at the same positions, whether each allowed
    // the reply cache.
    struct Sent {
        std::vector<Bytes> requests;
        std::vector<bool> cached;
    };
    // The requests the call sent to the feature.
    Sent requests_of(const Row& row, const std::shared_ptr<IFeature>& feature) {
        // Clearing first means only this call's requests are inspected.
        device_->clear_requests();
        device_->set_script(row.answer);
        row.call(feature);
        // Resetting the script keeps this row's answers from reaching later rows, which then get
        // zeros.
        device_->set_script({});
        const auto requests = device_->requests();
        const auto cached = device_->cached();
        Sent own;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            // Byte 2 carries the feature index, so requests to any other index are dropped
            // together with their cache flags.
            if (requests[i][2] != kIndex) continue;
            own.requests.push_back(requests[i]);
            own.cached.push_back(cached[i]);
        }
        return own;
    }
    // A sending operation fails with CommandResponseTooShort on a reply of
    // params parameter bytes.
    void expect_too_short(const Row& row, const std::shared_ptr<IFeature>& feature, std::size_t params) {
        device_->set_script(
            [params](const Bytes& request) { return ScriptedReplyDevice::long_reply(request, params); });
        // Presetting NoError makes the check below see the error this call set, not one left by an
        // earlier call.
        set_thread_error(NoError);
        EXPECT_FALSE(row.call(feature)) << params << " parameter bytes";
        EXPECT_EQ(thread_error().err, CommandResponseTooShort) << params << " parameter bytes";
        device_->set_script({});
    }
    // While the device is away the setter succeeds, queues and logs its queue text.
    void expect_queued(const Member& m, const Row& row, const std::shared_ptr<IFeature>& feature) {
        device_->clear_requests();
        device_->set_away(true);
        // Presetting Failure shows that the setter itself reset the record to NoError on queuing.
        set_thread_error(Failure);
        EXPECT_TRUE(row.call(feature));
        device_->set_away(false);
        EXPECT_EQ(thread_error().err, NoError);
        EXPECT_TRUE(feature->is_pending());
        // A queued change must send nothing while the device is away.
        EXPECT_TRUE(device_->requests().empty());
        ASSERT_TRUE(OwnLogFile::contains(row.queueText));
        // The line must name the class as module and the class and method as function. For
        // example, the 0x2005 setter expects
        // "2\t-Feature2005ButtonSwapCancel-\tFeature2005ButtonSwapCancel::SetSwapMode Feature
        // 0x2005 caching pending change".
        const auto lines = linesWithMessage(OwnLogFile::read(), row.queueText);
        // The file shows the function without the library's namespace.
        const std::string expected =
            "2\t-" + m.className + "-\t" + m.className + "::" + row.name + " " + row.queueText;
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    }

    std::shared_ptr<ScriptedReplyDevice> device_ = std::make_shared<ScriptedReplyDevice>();
};

TEST_F(CatalogueTest, EveryMemberIsRegisteredAnnouncedSendsItsRequestsAndRaisesItsEvents) {
    // The log is read once, before any feature is added, and every member's inclusion lines are
    // sought in that copy.
    const std::string log = [] {
        OwnLogFile::contains("Devio: Feature8310 included");
        return OwnLogFile::read();
    }();
    for (const auto& m : catalogue()) {
        SCOPED_TRACE(m.className);
        EXPECT_TRUE(FeatureRegistry::registered(m.number));
        EXPECT_EQ(FeatureRegistry::className(m.number), m.className);
        // Added under kIndex, so requests_of's filter keeps this feature's requests.
        const auto feature = device_->add(m.number, kIndex);
        ASSERT_TRUE(feature);
        EXPECT_TRUE(m.madeAsOwnClass(feature));
        EXPECT_EQ(feature->featureId(), m.number);
        EXPECT_TRUE(m.typedAccess(*device_));

        std::vector<std::string> ownLines;
        // Keeping only lines that carry this class's name lets two classes share one number, as
        // 0x1F1F does, while each must still log exactly one line.
        for (const auto& line : linesWithMessage(log, "Devio: Feature" + m.digits + " included")) {
            if (line.find("-" + m.className + "-") != std::string::npos) ownLines.push_back(line);
        }
        EXPECT_EQ(ownLines, std::vector<std::string>{inclusionLine(m.className, m.digits)});

        for (const auto& row : m.rows) {
            SCOPED_TRACE(row.name);
            if (row.heard) {
                // Exactly one event must be queued, named class, kind and callback, for example
                // "Feature0020ConfigChange::ConfigReport::onCookieSet".
                EXPECT_EQ(row.heard(feature), std::vector<std::string>{m.className + "::" + row.raises});
                continue;
            }
            const auto sent = requests_of(row, feature);
            std::vector<int> functions;
            // The function is the high nibble of byte 3, so a byte of 0x1? gives function 1.
            for (const auto& request : sent.requests) functions.push_back(request[3] >> 4);
            EXPECT_EQ(functions, row.functions);
            // A row that sends nothing has no parameters, cache flags or replies to check.
            if (sent.requests.empty()) continue;
            // Only the first request's parameters are compared; the whole-name read's first
            // request, on function 0, has none.
            EXPECT_EQ(Bytes(sent.requests.front().begin() + 4, sent.requests.front().end()), row.params);
            EXPECT_EQ(sent.cached, std::vector<bool>(sent.cached.size(), row.cached));
            // An empty reply must fail every sending operation.
            expect_too_short(row, feature, 0);
            // Replies carry at least 3 parameter bytes, so only reads above 3 get a one-short
            // test. For example, reads of 5 tries a 4-byte reply.
            if (row.reads > kShortReportParams) expect_too_short(row, feature, row.reads - 1);
            if (!row.queueText.empty()) expect_queued(m, row, feature);
        }
    }
}

// Two classes for 0x1F1F: both announce themselves, the registry makes one,
// and either interface reaches it.
TEST_F(CatalogueTest, FirmwarePropertiesHasTwoClassesAndOneEntry) {
    ASSERT_TRUE(OwnLogFile::contains("Devio: Feature1F1F included"));
    const auto lines = linesWithMessage(OwnLogFile::read(), "Devio: Feature1F1F included");
    // Both classes for 0x1F1F log their own inclusion line.
    EXPECT_EQ(lines.size(), 2u);
    for (const char* className : {"Feature1F1FFirmwareProperties", "Feature1F1FFirmwareProperty"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), inclusionLine(className, "1F1F")), lines.end()) << className;
    }
    // One add under the shared number serves both typed accessors.
    device_->add(0x1F1F, kIndex);
    EXPECT_TRUE(device_->feature<IFeature1F1FFirmwareProperties>());
    EXPECT_TRUE(device_->feature<IFeature1F1FFirmwareProperty>());
}

// ---------------------------------------------------------------- 0x0007 ----

// Function and parameters of each request, as "fn:params" hex text.
std::vector<std::string> sent_text(ScriptedReplyDevice& device) {
    static const char digits[] = "0123456789ABCDEF";
    std::vector<std::string> out;
    for (const auto& r : device.requests()) {
        std::string text = std::to_string(r[3] >> 4) + ":";
        // Each byte becomes two characters: high nibble, then low nibble.
        for (std::size_t k = 4; k < r.size(); ++k) text += {digits[r[k] >> 4], digits[r[k] & 15]};
        out.push_back(text);
    }
    return out;
}

TEST_F(CatalogueTest, FriendlyNamesAreReadChunkByChunk) {
    FriendlyNameDevice names;
    const auto feature = device_->add(0x0007, kIndex);
    auto friendly = device_->feature<IFeature0007DeviceFriendlyName>();
    ASSERT_TRUE(friendly);
    const struct {
        const char* name;
        std::function<bool(std::string*)> read;
        std::string expected;
        std::vector<std::string> sent;
    } cases[] = {
        {"the name: two chunks, the second one's padding dropped",
         [&](std::string* s) { return friendly->GetFriendlyName(s); }, "Study keyboard, left", {"0:", "1:00", "1:0F"}},
        {"the default name: one chunk", [&](std::string* s) { return friendly->GetDefaultFriendlyName(s); },
         "Keyboard", {"0:", "2:00"}},
    };
    // Each read asks for the lengths on function 0, then chunks on function 1 or 2 at offsets 0,
    // 15 and so on. The 20-character name takes offsets 00 and 0F, and the 8-character default
    // takes one chunk.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device_->clear_requests();
        device_->set_script(names.script());
        // Starting from "old" shows the call replaced the text rather than appending to it.
        std::string read = "old";
        ASSERT_TRUE(c.read(&read));
        EXPECT_EQ(read, c.expected);
        EXPECT_EQ(sent_text(*device_), c.sent);
    }

    // A name length of 0 ends the read after function 0.
    names.name.clear();
    device_->clear_requests();
    device_->set_script(names.script());
    std::string read = "old";
    ASSERT_TRUE(friendly->GetFriendlyName(&read));
    EXPECT_EQ(read, "") << "an empty name needs no chunk";
    EXPECT_EQ(sent_text(*device_), (std::vector<std::string>{"0:"}));

    // A chunk answered for another offset is not spliced into the name.
    names.name = "Study keyboard, left";
    // The device answers offset 1 to a request for offset 0, so the read fails with MalformedData
    // and leaves the output unchanged.
    names.echoShift = 1;
    device_->set_script(names.script());
    read = "old";
    EXPECT_FALSE(friendly->GetFriendlyName(&read));
    EXPECT_EQ(thread_error().err, MalformedData);
    EXPECT_EQ(read, "old");
}

TEST_F(CatalogueTest, FriendlyNamesAreWrittenChunkByChunkWithinTheDevicesLimit) {
    FriendlyNameDevice names;
    // A limit of 20 makes the 20-character name fit exactly and a 21-character one fail.
    names.maxLength = 20;
    device_->add(0x0007, kIndex);
    auto friendly = device_->feature<IFeature0007DeviceFriendlyName>();
    ASSERT_TRUE(friendly);
    const struct {
        const char* name;
        std::string text;
        ErrorCode error;  // NoError: written
        std::vector<std::string> sent;
    } cases[] = {
        {"as long as the device takes: 15 characters, then 5", "Study keyboard, left", NoError,
         {"0:", "3:00" "5374756479206B6579626F6172642C", "3:0F" "206C656674"}},
        {"empty: one chunk without characters", "", NoError, {"0:", "3:00"}},
        {"one character too long: refused before any write", "Study keyboard, left!", ValueSizeMismatch, {"0:"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device_->clear_requests();
        device_->set_script(names.script());
        // Starting at -1 shows the length came from the device's answer.
        int length = -1;
        EXPECT_EQ(friendly->SetFriendlyName(c.text, &length), c.error == NoError);
        if (c.error == NoError) {
            // The last write answers its offset plus its characters, 15 + 5 = 20, the full text's
            // size.
            EXPECT_EQ(length, static_cast<int>(c.text.size())) << "the length the device reports";
        } else {
            EXPECT_EQ(thread_error().err, c.error);
        }
        EXPECT_EQ(sent_text(*device_), c.sent);
    }

    // One chunk carries at most 15 characters, at an offset a byte can hold.
    device_->clear_requests();
    // 16 characters exceed a chunk's 15, offset 256 exceeds a byte, and -1 is below range. Each is
    // refused before any request is sent.
    EXPECT_FALSE(friendly->SetFriendlyName(0, Bytes(16, 'a'), nullptr));
    EXPECT_EQ(thread_error().err, ValueSizeMismatch);
    EXPECT_FALSE(friendly->SetFriendlyName(256, Bytes(1, 'a'), nullptr));
    EXPECT_EQ(thread_error().err, IndexOutOfRange);
    EXPECT_FALSE(friendly->GetFriendlyName(-1, nullptr));
    EXPECT_EQ(thread_error().err, IndexOutOfRange);
    // The requests were cleared above, so any request sent by the three refused calls would show
    // here.
    EXPECT_TRUE(device_->requests().empty());
}

}  // namespace
}  // namespace devio::test
