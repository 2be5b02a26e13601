#pragma once
// A recording of everything that crossed a HID host (IHidHost) during one
// run, as the parser reads it back for a replay.
//
// The file is text, one record a line, '#' starts a comment line:
//   r88-hid-trace 1
//   <seconds.micros> <keyword> <arguments...>
// Texts (paths, instance ids, product strings, hints) are single tokens:
// bytes outside printable ASCII and '%' as %XX, the empty text as "-".
// Bytes are two hex digits each, separated by spaces. Outcomes are "ok" or
// "<status>/<errno>" (status: timeout, gone, closed, transfer-failed, error).
//   monitor ok | monitor error <errno>
//   node <path> <instance-number>
//   enumerate ok <path>... | enumerate error <errno> <call>
//   instance <path> ok <instance> | instance <path> error <errno>
//   parent <instance> ok <parent> | parent <instance> error <errno>
//   open <path> ok h<n> | open <path> error <errno>
//   open-hint <path> <text>
//   attributes <path> ok <vendor> <product> <version> (4 hex digits each) | ... error <errno>
//   product <path> ok <text> | product <path> error <errno>
//   descriptor <path> <bytes>
//   caps <path> ok <collections> | caps <path> error <step> <errno>
//   collection <path> page=<hex> usage=<hex> in=<n> out=<n> feature=<n> links=<n>
//              in-buttons=<n> in-values=<n> in-indices=<n> out-buttons=<n> out-values=<n> out-indices=<n>
//   out-value <path> id=<hex> bits=<n> count=<n> range=<0|1> usage=<hex>
//   out-button <path> id=<hex> range=<0|1> usage=<hex>
//   write h<n> <outcome> <bytes>
//   read h<n> <outcome> [<bytes>]
//   close h<n>
//   arrival <path> | removal <path>
// Facts about a node (instance, parent, attributes, product, caps,
// descriptor) count the first time they appear, wherever that is.
//
// The host's GATT client, when it has one, adds records of its own. GATT
// handles are g<n>; a service's facts are filed under the path it was opened
// by and count the first time they appear, like a node's.
//   gatt-host                                  (the host offered a GATT client)
//   gatt-find <uuid> ok <path>... | gatt-find <uuid> error <errno>
//   gatt-watch <uuid> ok | gatt-watch <uuid> error <errno>
//   gatt-arrival <path> <uuid> | gatt-removal <path> <uuid>
//   gatt-open <path> ok g<n> | gatt-open <path> error <errno>
//   gatt-modalias <path> <text>
//   gatt-services <path> ok <n> | gatt-services <path> error <errno>
//   gatt-included <path> <service-id> ok <n> | ... error <errno>
//     each followed by n: gatt-service <path> <id> <uuid> attr=<hex>
//   gatt-characteristics <path> <service-id> ok <n> | ... error <errno>
//     gatt-characteristic <path> <id> <uuid> attr=<hex> flags=<name>,...|-
//     (names: broadcast read write write-without-response
//      authenticated-signed-writes notify indicate extended-properties)
//   gatt-descriptors <path> <characteristic-id> ok <n> | ... error <errno>
//     gatt-descriptor <path> <id> <characteristic-id> <uuid> attr=<hex> type=client-configuration|other
//   gatt-read <path> <object-id> ok [<bytes>] | gatt-read <path> <object-id> error <errno>
//   gatt-notifications g<n> <descriptor-id> on|off ok | ... error <errno>
//   gatt-write g<n> <characteristic-id> with-response|without-response <outcome> [<bytes>]
//   gatt-notify g<n> <characteristic-id> [<bytes>]
//   gatt-close g<n>
// A gatt-watch is a point of the run like a write: what follows it is
// replayed once the program watched as often. A gatt-write's outcome is
// "ok" or "error/<errno>".

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devio/platform/GattTypes.h"
#include "devio/platform/HidTypes.h"

namespace devio {

struct HidTraceNode {
    std::optional<HostResult<std::string>> instance;
    std::optional<HostResult<HidAttributes>> attributes;
    std::optional<HostResult<std::u16string>> product;
    std::optional<HidCapsResult> caps;
    std::optional<std::vector<std::uint8_t>> descriptor;
    std::uint32_t instanceNumber = 0;
    // The outcome of each open, in order: 0 opened, else the host error.
    std::vector<HostError> opens;
    std::string openHint;
};

// A GATT service as opened by its path: its facts and the outcome of each
// open and each notification switch, in order (0 done, else the host error).
struct HidTraceGattService {
    std::vector<HostError> opens;
    std::vector<HostError> notifications;
    std::optional<std::string> modalias;
    std::optional<HostResult<std::vector<GattServiceRecord>>> services;
    std::map<std::string, HostResult<std::vector<GattServiceRecord>>> included;               // by service id
    std::map<std::string, HostResult<std::vector<GattCharacteristicRecord>>> characteristics;  // by service id
    std::map<std::string, HostResult<std::vector<GattDescriptorRecord>>> descriptors;          // by characteristic id
    std::map<std::string, HostResult<std::vector<std::uint8_t>>> values;                       // reads, by object id
};

enum class HidTraceStepKind {
    Enumerate,
    Arrival,
    Removal,
    Write,
    Read,
    GattFind,
    GattWatch,
    GattArrival,
    GattRemoval,
    GattWrite,
    GattNotify
};

// What happened, in the order it happened. Reads of one node between two
// writes are kept from one handle only: a node's reports reach every handle
// open on it, and the replay hands them to every open handle again; so are
// the notifications of one characteristic of a GATT service.
struct HidTraceStep {
    HidTraceStepKind kind = HidTraceStepKind::Write;
    std::size_t line = 0;
    std::int64_t micros = 0;
    std::string path;
    HidIoStatus status = HidIoStatus::Ok;
    HostError error = 0;
    std::vector<std::uint8_t> bytes;
    // Enumerate and GattFind.
    bool enumerateOk = true;
    std::string failedCall;
    std::vector<std::string> paths;
    // GATT steps: the service UUID (find, watch, arrival, removal) or the
    // characteristic (write, notify).
    std::string uuid;
    std::string object;
    GattWriteKind writeKind = GattWriteKind::WithResponse;
};

struct HidTrace {
    static constexpr std::string_view kMagic = "r88-hid-trace";
    static constexpr unsigned kVersion = 1;

    std::optional<HostError> monitorError;  // the first monitor start: nullopt when it started or none was recorded
    std::map<std::string, HidTraceNode> nodes;
    std::map<std::string, HostResult<std::string>> parents;
    std::vector<HidTraceStep> steps;
    std::size_t writes = 0;
    bool gattHost = false;
    std::map<std::string, HidTraceGattService> gattServices;
    std::size_t gattWrites = 0;
};

}  // namespace devio
