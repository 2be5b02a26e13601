#pragma once
// Keeps a device's reply cache on disk: where its files live, reading the
// device's own file (or the product's generic one), and writing both once
// the cache-write timer runs after a change. The in-memory cache belongs to
// the device; this only persists it.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devio/base/Byte.h"
#include "devio/base/ITimer.h"
#include "devio/base/Subscriber.h"
#include "devio/hardware/IHardwareDevice.h"
#include "devio/protocol/ReplyCache.h"

namespace devio {

class ReplyCacheStore : public Subscriber<ITimer::TimerEvent> {
public:
    static constexpr int kWriteTimerId = 1;

    // firmwareInfo: the identity the cached replies belong to; empty while unknown.
    ReplyCacheStore(ReplyCache& cache, IHardwareDevice& hw, std::chrono::milliseconds writeDelay,
                    std::function<std::string()> firmwareInfo);
    ~ReplyCacheStore() override;
    ReplyCacheStore(const ReplyCacheStore&) = delete;
    ReplyCacheStore& operator=(const ReplyCacheStore&) = delete;

    // Keeps the first timer it is given; false when it cannot hear it.
    bool attach_timer(std::shared_ptr<ITimer> timer);
    bool has_timer() const { return timer_ != nullptr; }
    // Leaves the timer and stops it; no write runs on its thread afterwards.
    void detach();

    // Setting a directory reads the device's file from it; an empty one changes nothing.
    void set_directory(const std::string& dir);
    std::string directory() const;
    // Also read (when the device's own file is missing) and write the product's file.
    void set_generic(bool generic);

    void read_files();
    // Writes the cache as it is now and clears its dirty flag.
    void write_files();
    // Stores the pair and has the files written after the write delay.
    void remember(const std::vector<Byte>& request, const std::vector<Byte>& reply);

    void onTimerEvent(int id) override;

private:
    bool read_file(const std::string& file, bool generic);
    void write_file(const std::string& file, const char* logFormat);
    void arm_write();
    bool generic() const;

    ReplyCache& cache_;
    IHardwareDevice& hw_;
    const std::chrono::milliseconds write_delay_;
    const std::function<std::string()> firmware_info_;

    mutable std::mutex settings_lock_;
    std::string directory_;
    bool generic_ = false;

    std::mutex file_lock_;  // one cache file write at a time
    std::shared_ptr<ITimer> timer_;
    std::atomic<bool> armed_{false};
};

}  // namespace devio
