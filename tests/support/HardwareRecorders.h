/*
 * Recorders subscribe to bus or device events and append each to an EventLog, whose mutex and
 * condition variable let a test thread wait for a number of entries while events arrive on other
 * threads. Tests read snapshots and clear logs between phases. Each recorder unsubscribes in its
 * destructor, before its log member is destroyed.
 */
#pragma once
// Subscribers that record bus and device events, thread-safe, with waits
// bounded by generous deadlines.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devio/base/Subscriber.h"
#include "devio/hardware/IHardwareBus.h"
#include "devio/hardware/IHardwareDevice.h"

namespace devio::test {

// A bound only: a wait returns as soon as its count is met, so passing tests never sleep this
// long.
inline constexpr std::chrono::milliseconds kDeadline{10000};

template <class Entry>
class EventLog {
public:
    void add(Entry entry) {
        {
            std::lock_guard lock(mutex_);
            entries_.push_back(std::move(entry));
        }
        changed_.notify_all();
    }
    // Waits for a total count since the last clear, not for new entries: with one entry held,
    // wait_for(2) waits for one more. Returns false when the deadline passes first.
    bool wait_for(std::size_t count, std::chrono::milliseconds deadline = kDeadline) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, deadline, [&] { return entries_.size() >= count; });
    }
    // Returns a copy, so callers iterate without holding the lock.
    std::vector<Entry> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Entry> entries_;
};

struct PlugEvent {
    std::string kind;  // "plug", "unplug", "power"
    std::string path;
    std::shared_ptr<IHardwareDevice> device;
};

class PlugRecorder : public Subscriber<IHardwareBus::PlugUnplug> {
public:
    ~PlugRecorder() override { unsubscribe_all(); }
    void onPlug(std::shared_ptr<IHardwareDevice> device) override { log.add({"plug", device->path(), device}); }
    void onUnplug(std::shared_ptr<IHardwareDevice> device) override { log.add({"unplug", device->path(), device}); }
    // Power changes carry no device, so texts() shows them as "power " with an empty path.
    void onPowerChange(bool) override { log.add({"power", "", nullptr}); }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& e : log.entries()) out.push_back(e.kind + " " + e.path);
        return out;
    }
    EventLog<PlugEvent> log;
};

struct ReadEvent {
    std::vector<Byte> data;
    unsigned sys = 0;
    unsigned length = 0;
};

class ReadRecorder : public Subscriber<IHardwareDevice::Read> {
public:
    ~ReadRecorder() override { unsubscribe_all(); }
    void onRead(std::vector<Byte> data, bool, unsigned sys, unsigned length) override {
        // The hook runs before add, so a thread waiting on log sees the entry only after the hook
        // returns.
        if (hook) hook(data);
        log.add({std::move(data), sys, length});
    }
    // Runs on the read thread before the event is recorded.
    std::function<void(const std::vector<Byte>&)> hook;
    EventLog<ReadEvent> log;
};

struct WriteEvent {
    std::vector<Byte> data;
    ErrorCode err = NoError;
    unsigned sys = 0;
};

class WriteRecorder : public Subscriber<IHardwareDevice::Write> {
public:
    ~WriteRecorder() override { unsubscribe_all(); }
    void onWrite(std::vector<Byte> data, ErrorCode err, unsigned sys) override { log.add({std::move(data), err, sys}); }
    EventLog<WriteEvent> log;
};

}  // namespace devio::test
