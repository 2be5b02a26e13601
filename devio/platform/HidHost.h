#pragma once
/// \file
/// The host seam: the HID services the library takes from its host.

#include <memory>
#include <optional>
#include <string>

#include "devio/Export.h"
#include "devio/platform/GattHost.h"
#include "devio/platform/HidHandle.h"
#include "devio/platform/HidMonitor.h"
#include "devio/platform/HidTypes.h"

namespace devio {

class IBluetoothHost;

/// The host's HID services as the hardware layer needs them: list the HID
/// nodes, open one, follow arrivals and removals, and climb from a node to the
/// device it belongs to. Paths and instance ids are lower case so that texts
/// from different calls compare byte for byte.
///
/// This is the seam between the library and the system: the library brings
/// this machine's host (HidHostSetup::installThisMachine()), and a program
/// may plug its own (a replayed recording, a test double) with
/// HidHostSetup::install().
///
/// \par Threads
/// The library calls a host from several of its threads, possibly at once:
/// enumerate() from callers of the device manager and from the bus's own
/// thread, open() where devices are made, createMonitor() on the bus's
/// thread, which then runs the monitor there (IHidMonitor). An open node
/// (IHidHandle) is read on a thread of its own while other threads write to
/// it or close it. An implementation is safe to call from any thread.
class DEVIO_API IHidHost {
public:
    virtual ~IHidHost() = default;

    /// The HID nodes present now.
    virtual HidEnumeration enumerate() = 0;

    /// Opens a node for reading and writing (shared with other openers).
    virtual HostResult<std::shared_ptr<IHidHandle>> open(const std::string& path) = 0;

    /// The vendor and product ids of a node as the host knows them without
    /// opening it (version 0), so that another maker's device (a keyboard, a
    /// headset) is never opened; nullopt when the host cannot tell, and the
    /// node is then opened to read them.
    virtual std::optional<HidAttributes> idsWithoutOpening(const std::string& path) {
        (void)path;
        return std::nullopt;
    }

    /// A new, not yet started notification source.
    virtual std::unique_ptr<IHidMonitor> createMonitor() = 0;

    /// Instance id of the node behind a path; failure when the host does not
    /// know the path.
    virtual HostResult<std::string> instanceFromPath(const std::string& path) = 0;
    /// Instance id of the parent of an instance; failure when it has none or
    /// the host does not know it. The collections of one interface share
    /// their parent.
    virtual HostResult<std::string> parentInstance(const std::string& instance) = 0;

    /// The host's Bluetooth stack, whose notifications this host's monitors
    /// serve on their thread; null when the host has none.
    virtual std::shared_ptr<IBluetoothHost> bluetooth() { return nullptr; }

    /// A text the user can act on for a failed open() (for example how to get
    /// access to the node), or empty when the error number says it all.
    virtual std::string describeOpenError(const std::string& path, HostError error) {
        (void)path;
        (void)error;
        return {};
    }

    /// The host's GATT client, or null when it has none (the GATT bus then
    /// stays away).
    virtual std::shared_ptr<IGattHost> gattHost() { return nullptr; }

    /// Names this host's devices apart in the cross-process locks that guard
    /// them: empty for the machine's own devices, which every program shares;
    /// a host whose devices only this process sees (simulated, replayed) gives
    /// a name no other process and no real device uses.
    virtual std::string lockScope() const { return {}; }
};

}  // namespace devio
