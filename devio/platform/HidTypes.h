#pragma once
/// \file
/// Plain values exchanged with a HID host (HidHost.h). No operating-system
/// types: a Linux hidraw host, a simulated host and a later Windows host all
/// fill these the same way.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace devio {

// Host error numbers travel as the host gives them (errno, GetLastError).
using HostError = std::uint32_t;

// A value or the host error that prevented it.
template <typename T>
struct HostResult {
    std::optional<T> value;
    HostError error = 0;

    bool ok() const { return value.has_value(); }
    static HostResult success(T v) { return HostResult{std::move(v), 0}; }
    static HostResult failure(HostError e) { return HostResult{std::nullopt, e}; }
};

// One HID node as enumeration reports it.
struct HidNodeInfo {
    std::string path;            // lower case, unique per device instance
    std::uint32_t instance = 0;  // the host's device-instance number, 0 if none
};

struct HidEnumeration {
    bool ok = true;
    HostError error = 0;
    std::string failedCall;  // which host call failed, for the log
    std::vector<HidNodeInfo> nodes;
};

struct HidAttributes {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t version = 0;
};

struct HidValueCap {
    std::uint8_t reportId = 0;
    std::uint16_t bitSize = 0;
    std::uint16_t reportCount = 0;
    bool isRange = false;
    std::uint16_t usage = 0;
};

struct HidButtonCap {
    std::uint8_t reportId = 0;
    bool isRange = false;
    std::uint16_t usage = 0;
};

// The capabilities of one top-level collection. Report lengths count the
// report-id byte, as the host reports them (7 for a 6-byte report plus id).
struct HidCollectionCaps {
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
    std::uint16_t inputReportLength = 0;
    std::uint16_t outputReportLength = 0;
    std::uint16_t featureReportLength = 0;
    std::uint16_t numberLinkCollectionNodes = 0;
    std::uint16_t numberInputButtonCaps = 0;
    std::uint16_t numberInputValueCaps = 0;
    std::uint16_t numberInputDataIndices = 0;
    std::uint16_t numberOutputButtonCaps = 0;
    std::uint16_t numberOutputValueCaps = 0;
    std::uint16_t numberOutputDataIndices = 0;
    std::vector<HidValueCap> outputValueCaps;
    std::vector<HidButtonCap> outputButtonCaps;
};

// Which step of reading the capabilities failed.
enum class HidCapsStep { None, PreparsedData, Caps, OutputValueCaps, OutputButtonCaps };

// All top-level collections of a node (exactly one on a host that presents
// one node per collection; every collection of the interface on hidraw).
struct HidCapsResult {
    std::vector<HidCollectionCaps> collections;
    HidCapsStep failedStep = HidCapsStep::None;
    HostError error = 0;
    bool ok() const { return failedStep == HidCapsStep::None; }
};

// Outcome of a read or write on an open node.
enum class HidIoStatus {
    Ok,
    Stopped,  // the handle's stop signal was raised (read only)
    Timeout,  // the caller's time limit passed
    Gone,     // the device left: the "not connected" case
    Closed,   // the handle was closed (by its owner or the bus)
    TransferFailed,  // the device is there but did not take the transfer (stall, bus time-out): worth retrying
    Error,    // any other host failure; see the error number
};

struct HidReadResult {
    HidIoStatus status = HidIoStatus::Error;
    std::vector<std::uint8_t> data;  // the report, report id first
    HostError error = 0;
};

struct HidWriteResult {
    HidIoStatus status = HidIoStatus::Error;
    HostError error = 0;
};

// Registration of an open handle for removal notifications; 0 = none.
using HidNotificationId = std::uint64_t;

enum class HidMonitorEventKind {
    Arrival,        // a HID node appeared (path)
    Removal,        // a HID node left (path)
    HandleRemoval,  // the device of a watched handle left (notification)
    PowerResume,    // the host resumed from sleep
    Wake,           // wake() was called; the owner has requests to run
    Stopped,        // stop() was called; no more events follow
};

struct HidMonitorEvent {
    HidMonitorEventKind kind = HidMonitorEventKind::Stopped;
    std::string path;
    HidNotificationId notification = 0;
};

// Waits without a limit.
inline constexpr std::chrono::milliseconds kHidWaitForever{-1};

}  // namespace devio
