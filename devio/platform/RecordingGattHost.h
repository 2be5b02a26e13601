#pragma once
// A GATT host that passes everything to another one and writes what crossed
// to a HID trace (HidTrace.h): the services found and watched, their
// arrivals and removals, and opens with their outcomes. Handles it opens
// record their own traffic (RecordingGattHandle).

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "devio/platform/GattHost.h"
#include "devio/platform/HidTraceWriter.h"

namespace devio {

class RecordingGattHost : public IGattHost {
public:
    RecordingGattHost(std::shared_ptr<IGattHost> host, std::shared_ptr<HidTraceWriter> writer);

    HostResult<std::vector<std::string>> findServices(const std::string& serviceUuid) override;
    HostResult<std::shared_ptr<IGattHandle>> open(const std::string& path) override;
    HostResult<GattRegistrationId> watchServices(const std::string& serviceUuid, ServiceCallback callback) override;
    void unwatchServices(GattRegistrationId registration) override { host_->unwatchServices(registration); }
    std::string lockScope() const override { return host_->lockScope(); }

    const std::shared_ptr<IGattHost>& inner() const { return host_; }

private:
    // Which services the recorded changes left present, by UUID and path: a
    // change reaches every watch of its UUID and is recorded once.
    struct Presence {
        std::mutex mutex;
        std::map<std::string, bool> present;
    };

    const std::shared_ptr<IGattHost> host_;
    const std::shared_ptr<HidTraceWriter> writer_;
    const std::shared_ptr<Presence> presence_;
};

}  // namespace devio
