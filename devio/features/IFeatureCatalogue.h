#pragma once
/// \file
/// Building blocks of the catalogue's feature interfaces. Most members are
/// known only by their function numbers, so an interface is a list of
/// elements, each one operation or one event kind:
///
///     DEVIO_CATALOGUE_INTERFACE(IFeature1000BatteryUnifiedLeveStatus, 0x1000,
///                               Event(Report, onBatteryLevelStatus),
///                               Plain(GetBatteryLevelStatus, 0), Plain(GetBatteryCapability, 1));
///
/// Elements:
///   Fn(f)            FunctionF(params, reply): a plain request on function f
///   FnAlt(f)         FunctionFAlternate(params, reply): a second slot on the same function
///   Plain(name, f)   name(params, reply): a named plain request
///   Get(name, f)     name(int* value): the reply's first byte
///   Set(name, f)     name(int value): one parameter byte
///   Word(name, f)    name(int index, uint16* field): big-endian word index of the reply
///   Flag(name, f)    name(bool* on): whether the reply's first byte is not 0
///   Pending(name)    name(uint8 value), a setter of the pending-change pattern
///   Op(declaration)  an operation of the member's own (pure virtual)
///   Local(slot)      NoRequestSlotN(lastNotification): sends nothing, gives the last
///                    notification's parameters
///   Pass(name)       name(function, params): hands a report to the notification handling
///   Event(Kind, callbacks...)  an event kind whose callbacks take a notification's
///                    parameters; the notification's function number picks the callback
///                    (counted across the kinds in the order listed)
///   TypedEvent(Kind, callback, Type)  an event kind with one callback taking Type
///   Setting(Type)    SettingChange with onSettingChange(swid, Type): another program
///                    changed the setting
///
/// The operations are carried out by the concrete class through the hooks that
/// close the interface, so that the operations keep the slots they are listed in.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "devio/Export.h"
#include "devio/base/Byte.h"

#define DEVIO_FE_1(m, x) m(x)
#define DEVIO_FE_2(m, x, ...) m(x) DEVIO_FE_1(m, __VA_ARGS__)
#define DEVIO_FE_3(m, x, ...) m(x) DEVIO_FE_2(m, __VA_ARGS__)
#define DEVIO_FE_4(m, x, ...) m(x) DEVIO_FE_3(m, __VA_ARGS__)
#define DEVIO_FE_5(m, x, ...) m(x) DEVIO_FE_4(m, __VA_ARGS__)
#define DEVIO_FE_6(m, x, ...) m(x) DEVIO_FE_5(m, __VA_ARGS__)
#define DEVIO_FE_7(m, x, ...) m(x) DEVIO_FE_6(m, __VA_ARGS__)
#define DEVIO_FE_8(m, x, ...) m(x) DEVIO_FE_7(m, __VA_ARGS__)
#define DEVIO_FE_9(m, x, ...) m(x) DEVIO_FE_8(m, __VA_ARGS__)
#define DEVIO_FE_10(m, x, ...) m(x) DEVIO_FE_9(m, __VA_ARGS__)
#define DEVIO_FE_11(m, x, ...) m(x) DEVIO_FE_10(m, __VA_ARGS__)
#define DEVIO_FE_12(m, x, ...) m(x) DEVIO_FE_11(m, __VA_ARGS__)
#define DEVIO_FE_13(m, x, ...) m(x) DEVIO_FE_12(m, __VA_ARGS__)
#define DEVIO_FE_14(m, x, ...) m(x) DEVIO_FE_13(m, __VA_ARGS__)
#define DEVIO_FE_15(m, x, ...) m(x) DEVIO_FE_14(m, __VA_ARGS__)
#define DEVIO_FE_16(m, x, ...) m(x) DEVIO_FE_15(m, __VA_ARGS__)
#define DEVIO_FE_17(m, x, ...) m(x) DEVIO_FE_16(m, __VA_ARGS__)
#define DEVIO_FE_18(m, x, ...) m(x) DEVIO_FE_17(m, __VA_ARGS__)
#define DEVIO_FE_19(m, x, ...) m(x) DEVIO_FE_18(m, __VA_ARGS__)
#define DEVIO_FE_20(m, x, ...) m(x) DEVIO_FE_19(m, __VA_ARGS__)
#define DEVIO_FE_21(m, x, ...) m(x) DEVIO_FE_20(m, __VA_ARGS__)
#define DEVIO_FE_22(m, x, ...) m(x) DEVIO_FE_21(m, __VA_ARGS__)
#define DEVIO_FE_23(m, x, ...) m(x) DEVIO_FE_22(m, __VA_ARGS__)
#define DEVIO_FE_24(m, x, ...) m(x) DEVIO_FE_23(m, __VA_ARGS__)
#define DEVIO_FE_PICK(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, \
                      _20, _21, _22, _23, _24, NAME, ...)                                              \
    NAME
// m(x) for each argument x (at most 24).
#define DEVIO_FOR_EACH(m, ...) \
    DEVIO_FE_PICK(__VA_ARGS__, DEVIO_FE_24, DEVIO_FE_23, DEVIO_FE_22, DEVIO_FE_21, DEVIO_FE_20, DEVIO_FE_19, \
                  DEVIO_FE_18, DEVIO_FE_17, DEVIO_FE_16, DEVIO_FE_15, DEVIO_FE_14, DEVIO_FE_13, DEVIO_FE_12, \
                  DEVIO_FE_11, DEVIO_FE_10, DEVIO_FE_9, DEVIO_FE_8, DEVIO_FE_7, DEVIO_FE_6, DEVIO_FE_5,      \
                  DEVIO_FE_4, DEVIO_FE_3, DEVIO_FE_2, DEVIO_FE_1)                                            \
    (m, __VA_ARGS__)

// The same for an event kind's callbacks (at most 10), which are listed inside an element.
#define DEVIO_FEC_1(m, x) m(x)
#define DEVIO_FEC_2(m, x, ...) m(x) DEVIO_FEC_1(m, __VA_ARGS__)
#define DEVIO_FEC_3(m, x, ...) m(x) DEVIO_FEC_2(m, __VA_ARGS__)
#define DEVIO_FEC_4(m, x, ...) m(x) DEVIO_FEC_3(m, __VA_ARGS__)
#define DEVIO_FEC_5(m, x, ...) m(x) DEVIO_FEC_4(m, __VA_ARGS__)
#define DEVIO_FEC_6(m, x, ...) m(x) DEVIO_FEC_5(m, __VA_ARGS__)
#define DEVIO_FEC_7(m, x, ...) m(x) DEVIO_FEC_6(m, __VA_ARGS__)
#define DEVIO_FEC_8(m, x, ...) m(x) DEVIO_FEC_7(m, __VA_ARGS__)
#define DEVIO_FEC_9(m, x, ...) m(x) DEVIO_FEC_8(m, __VA_ARGS__)
#define DEVIO_FEC_10(m, x, ...) m(x) DEVIO_FEC_9(m, __VA_ARGS__)
#define DEVIO_FOR_EACH_CALLBACK(m, ...) \
    DEVIO_FE_PICK(__VA_ARGS__, _24, _23, _22, _21, _20, _19, _18, _17, _16, _15, _14, _13, _12, _11, \
                  DEVIO_FEC_10, DEVIO_FEC_9, DEVIO_FEC_8, DEVIO_FEC_7, DEVIO_FEC_6, DEVIO_FEC_5,          \
                  DEVIO_FEC_4, DEVIO_FEC_3, DEVIO_FEC_2, DEVIO_FEC_1)                                     \
    (m, __VA_ARGS__)

// One element: Fn(0) becomes DEVIO_OP_Fn(0).
#define DEVIO_OP_(element) DEVIO_OP_##element

#define DEVIO_OP_Plain(name, function)                                                                   \
    virtual bool name(const std::vector<::devio::Byte>& params, std::vector<::devio::Byte>* reply) { \
        return catalogueRequest(function, params, reply, #name);                                      \
    }
#define DEVIO_OP_Fn(function) DEVIO_OP_Plain(Function##function, function)
#define DEVIO_OP_FnAlt(function) DEVIO_OP_Plain(Function##function##Alternate, function)
#define DEVIO_OP_Get(name, function) \
    virtual bool name(int* value) { return catalogueGetByte(function, value, #name); }
#define DEVIO_OP_Set(name, function) \
    virtual bool name(int value) { return catalogueSetByte(function, value, #name); }
#define DEVIO_OP_Flag(name, function)                                \
    virtual bool name(bool* on) {                                    \
        int value = 0;                                               \
        if (!catalogueGetByte(function, &value, #name)) return false; \
        if (on != nullptr) *on = value != 0;                         \
        return true;                                                 \
    }
#define DEVIO_OP_Pending(name) virtual bool name(std::uint8_t value) = 0;
#define DEVIO_OP_Op(...) virtual __VA_ARGS__ = 0;
#define DEVIO_OP_Word(name, function) \
    virtual bool name(int index, std::uint16_t* field) { return catalogueGetWord(function, index, field, #name); }
#define DEVIO_OP_Local(slot) \
    virtual bool NoRequestSlot##slot(std::vector<::devio::Byte>* lastNotification) { \
        return catalogueLastNotification(lastNotification);                           \
    }
#define DEVIO_OP_Pass(name) \
    virtual void name(int function, const std::vector<::devio::Byte>& params) { catalogueNotify(function, params); }

#define DEVIO_CALLBACK_(name) \
    virtual void name(const std::vector<::devio::Byte>& /*params*/) {}
#define DEVIO_CALLBACK_POINTER_(name) &Self::name,
#define DEVIO_CALLBACK_NAME_(name) #name,
#define DEVIO_OP_Event(Kind, ...)                                                                                \
    class Kind {                                                                                                 \
    public:                                                                                                      \
        using Self = Kind;                                                                                       \
        static constexpr const char* kKind = #Kind;                                                              \
        DEVIO_FOR_EACH_CALLBACK(DEVIO_CALLBACK_, __VA_ARGS__)                                                             \
        virtual ~Kind() = default;                                                                               \
        static constexpr auto callbacks() { return std::array{DEVIO_FOR_EACH_CALLBACK(DEVIO_CALLBACK_POINTER_, __VA_ARGS__)}; } \
        static constexpr auto callbackNames() { return std::array{DEVIO_FOR_EACH_CALLBACK(DEVIO_CALLBACK_NAME_, __VA_ARGS__)}; } \
    };
#define DEVIO_OP_TypedEvent(Kind, callback, Type)        \
    class Kind {                                         \
    public:                                              \
        virtual void callback(Type /*value*/) {}         \
        virtual ~Kind() = default;                       \
    };
#define DEVIO_OP_Setting(Type)                                                   \
    class SettingChange {                                                        \
    public:                                                                      \
        using Value = Type;                                                      \
        virtual void onSettingChange(unsigned /*swid*/, Type /*value*/) {}       \
        virtual ~SettingChange() = default;                                      \
    };

#define DEVIO_CATALOGUE_OPERATIONS(...) DEVIO_FOR_EACH(DEVIO_OP_, __VA_ARGS__)

// The hooks the concrete class implements (CatalogueFeature).
#define DEVIO_CATALOGUE_HOOKS                                                                                    \
protected:                                                                                                       \
    virtual bool catalogueRequest(int function, const std::vector<::devio::Byte>& params,                      \
                                  std::vector<::devio::Byte>* reply, const char* operation) = 0;                \
    virtual bool catalogueGetByte(int function, int* value, const char* operation) = 0;                         \
    virtual bool catalogueSetByte(int function, int value, const char* operation) = 0;                          \
    virtual bool catalogueGetWord(int function, int index, std::uint16_t* field, const char* operation) = 0;    \
    virtual bool catalogueLastNotification(std::vector<::devio::Byte>* params) = 0;                             \
    virtual void catalogueNotify(int function, const std::vector<::devio::Byte>& params) = 0;                   \
                                                                                                                 \
public:                                                                                                          \
    static_assert(true)

#define DEVIO_CATALOGUE_INTERFACE(Name, number, ...) \
    class DEVIO_API Name {                           \
    public:                                          \
        static constexpr int kFeatureId = number;    \
        virtual ~Name() = default;                   \
        DEVIO_CATALOGUE_OPERATIONS(__VA_ARGS__)      \
        DEVIO_CATALOGUE_HOOKS;                       \
    }

// For the interfaces that declare their destructor after their operations.
#define DEVIO_CATALOGUE_INTERFACE_DESTRUCTOR_LAST(Name, number, ...) \
    class DEVIO_API Name {                                           \
    public:                                                          \
        static constexpr int kFeatureId = number;                    \
        DEVIO_CATALOGUE_OPERATIONS(__VA_ARGS__)                      \
        virtual ~Name() = default;                                   \
        DEVIO_CATALOGUE_HOOKS;                                       \
    }
