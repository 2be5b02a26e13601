#pragma once
/// \file
/// The library's failure codes. Log lines print the numeric value.
/// 3, 23, 24 and 69 are deliberately left unassigned. Device error replies
/// occupy 8..21 (protocol 1.0) and 44..54 (protocol 2.0) and have no names:
/// use the helpers below to build and recognise them.

#include <cstdint>

namespace devio {

enum ErrorCode : std::int32_t {
    NoError = 0,
    Failure = 1,
    CommandResponseTooShort = 2,
    NoResponse = 4,
    NotConnected = 5,
    RegisterDeviceNotificationFailed = 6,
    InvalidDeviceHandle = 7,
    NotTvr20 = 22,
    WriteExceedsCollectionSize = 25,
    CannotPerformBlockingWriteOnReadThread = 26,
    CannotPerformWriteWithoutReadThreadRunning = 27,
    DeviceRemoved = 28,
    EmptyResponse = 29,
    FeatureNotSupported = 30,
    HostApiMissing = 31,
    NoFilePath = 32,
    CreateFileFailed = 33,
    GetAttributesFailed = 34,
    GetPreparsedDataFailed = 35,
    GetCapsFailed = 36,
    NotVendorUsagePage = 37,
    NotTvrCollection = 38,
    WriteTimeout = 39,
    WriteError = 40,
    WindowCreationFailed = 41,
    HostCallFailed = 42,
    SubscribeCastFailed = 43,
    Abandoned = 55,
    MalformedData = 56,
    GestureIndexOutOfRange = 57,
    IndexOutOfRange = 58,
    ValueSizeMismatch = 59,
    NotFound = 60,
    WriteGenFailure = 61,
    WindowThreadException = 62,
    RegisterInterfaceNotificationFailed = 63,
    BluetoothDisabled = 64,
    ArrivalCountMismatch = 65,
    ConfigurationPending = 66,
    FwVersionChanged = 67,
    CommandRefused = 68,
    NotBrisvaleDevice = 70,
    WriteTooShort = 71,
    BusUnavailable = 72,
    RadioNotPresent = 73,
    BluetoothGetDeviceInfoFailed = 74,
    FileHandleClosed = 75,
    InvalidConfigItem = 76,
    AddBusRetriesExhausted = 77,
    PingMismatch = 78,
};

// Protocol 1.0 error replies: 8 + error byte for bytes 0..12, 21 above.
inline constexpr std::int32_t kDeviceError10First = 8;
inline constexpr std::int32_t kDeviceError10Last = 21;
// Protocol 2.0 error replies: 44 + error byte for bytes 0..9, 54 above.
inline constexpr std::int32_t kDeviceError20First = 44;
inline constexpr std::int32_t kDeviceError20Last = 54;

constexpr ErrorCode device_error_10(std::uint8_t error_byte) {
    return static_cast<ErrorCode>(error_byte <= kDeviceError10Last - kDeviceError10First - 1
                                      ? kDeviceError10First + error_byte
                                      : kDeviceError10Last);
}

constexpr ErrorCode device_error_20(std::uint8_t error_byte) {
    return static_cast<ErrorCode>(error_byte <= kDeviceError20Last - kDeviceError20First - 1
                                      ? kDeviceError20First + error_byte
                                      : kDeviceError20Last);
}

constexpr bool is_device_error_10(ErrorCode code) {
    return code >= kDeviceError10First && code <= kDeviceError10Last;
}

constexpr bool is_device_error_20(ErrorCode code) {
    return code >= kDeviceError20First && code <= kDeviceError20Last;
}

}  // namespace devio
