#pragma once
// The firmware identity a device was first seen with, and the check that it
// still runs that firmware: after discovery, before an attempt that follows
// a timed-out one, at a connection. Other firmware makes the device forget
// its feature table and reply cache and raise onFirmwareChanged.

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "devio/protocol/IDevice.h"
#include "devio/protocol/IDeviceEvents.h"
#include "devio/protocol/ReplyCache.h"

namespace devio {

class FeatureTableLoader;

class FirmwareCheck {
public:
    FirmwareCheck(IDevice& device, FeatureTableLoader& loader, ReplyCache& cache, IDeviceEvents& events);
    FirmwareCheck(const FirmwareCheck&) = delete;
    FirmwareCheck& operator=(const FirmwareCheck&) = delete;

    // The identity string through feature 0x0003; "NotPresent" without it, empty on failure.
    std::string read_fwinfo(bool cached);
    // Reads the identity once; checkLater: check it before the next exchange.
    bool load_fwinfo(bool checkLater);
    // False with FwVersionChanged when the device now runs other firmware.
    bool do_fwcheck();
    std::string firmware_info() const;

    bool needed() const { return needed_.load(); }
    void request() { needed_.store(true); }
    // Replaces do_fwcheck() as the check before an attempt.
    void set_check(std::function<bool()> check);
    bool check_before_attempt();

private:
    std::optional<std::string> read_again();
    bool changed(const std::string& previous, const std::string& current);

    IDevice& device_;
    FeatureTableLoader& loader_;
    ReplyCache& cache_;
    IDeviceEvents& events_;

    mutable std::mutex lock_;
    std::string fwinfo_;
    int preferred_entity_ = 0;
    std::function<bool()> check_;
    std::atomic<bool> running_{false};
    std::atomic<bool> needed_{false};
};

}  // namespace devio
