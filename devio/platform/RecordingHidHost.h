#pragma once
// A HID host that passes everything to another one and writes what crossed
// to a HID trace (HidTrace.h): enumerations, opens and their failures, the
// facts of each node, every report written and read, arrivals and removals;
// and, through its GATT client (RecordingGattHost), the GATT traffic.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "devio/platform/BluetoothHost.h"
#include "devio/platform/HidHost.h"
#include "devio/platform/HidTraceWriter.h"

namespace devio {

class RecordingGattHost;

class RecordingHidHost : public IHidHost {
public:
    RecordingHidHost(std::shared_ptr<IHidHost> host, std::shared_ptr<HidTraceWriter> writer);

    HidEnumeration enumerate() override;
    HostResult<std::shared_ptr<IHidHandle>> open(const std::string& path) override;
    std::unique_ptr<IHidMonitor> createMonitor() override;
    HostResult<std::string> instanceFromPath(const std::string& path) override;
    HostResult<std::string> parentInstance(const std::string& instance) override;
    std::string describeOpenError(const std::string& path, HostError error) override;
    std::shared_ptr<IBluetoothHost> bluetooth() override { return host_ ? host_->bluetooth() : nullptr; }
    std::string lockScope() const override { return host_ ? host_->lockScope() : std::string(); }
    // The host's GATT client, recording to the same trace; null when it has none.
    std::shared_ptr<IGattHost> gattHost() override;
    // Not forwarded: a recording keeps every node's ids as read from its
    // handle, so that its replay opens the same nodes in the same order.

    const std::shared_ptr<HidTraceWriter>& writer() const { return writer_; }

private:
    const std::shared_ptr<IHidHost> host_;
    const std::shared_ptr<HidTraceWriter> writer_;
    // Arrivals and removals come from the first monitor only, so a second
    // one does not record each of them twice.
    std::atomic<bool> monitorMade_{false};
    std::mutex gattMutex_;
    std::shared_ptr<RecordingGattHost> gatt_;  // over the inner host's GATT client as last asked
};

}  // namespace devio
