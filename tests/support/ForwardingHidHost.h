/*
 * Wraps an IHidHost, passing calls through while letting a test reshape what it shows. An alias
 * table maps a presented path to a real path and a zero-ids flag: enumerate renames matching
 * nodes, and open resolves the alias, opens the real node and wraps it in a ForwardingHandle that
 * keeps the requested path and may report zero ids. Monitors come wrapped in ForwardingMonitor,
 * which can refuse to start and unwraps handles before watching them. createMonitor can be held
 * until hold_monitor(false); mutex_ guards the alias table and that hold, while the public counter
 * and flags are atomics.
 */
#pragma once
// A HID host in front of another one: counts opens, can present a node under
// another path, can report zero vendor and product ids, and can fail to make
// or start its notification source, or hold its making until released.

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "devio/platform/HidHost.h"

namespace devio::test {

// Forwards each call to the inner handle, except that path() gives the name it was opened under
// and attributes() may zero the ids.
class ForwardingHandle : public IHidHandle {
public:
    ForwardingHandle(std::shared_ptr<IHidHandle> inner, std::string path, bool zero_ids)
        : inner_(std::move(inner)), path_(std::move(path)), zero_ids_(zero_ids) {}

    const std::string& path() const override { return path_; }
    HostResult<HidAttributes> attributes() override {
        auto result = inner_->attributes();
        // Ids are zeroed only on a successful result; a failure passes through untouched.
        if (result.ok() && zero_ids_) result.value->vendorId = result.value->productId = 0;
        return result;
    }
    HidCapsResult capabilities() override { return inner_->capabilities(); }
    HostResult<std::u16string> productString() override { return inner_->productString(); }
    HidReadResult read(std::size_t n, std::chrono::milliseconds t) override { return inner_->read(n, t); }
    void stopRead() override { inner_->stopRead(); }
    void resetStop() override { inner_->resetStop(); }
    HidWriteResult write(const std::vector<std::uint8_t>& r, std::chrono::milliseconds t) override {
        return inner_->write(r, t);
    }
    void close() override { inner_->close(); }
    bool isOpen() const override { return inner_->isOpen(); }

    const std::shared_ptr<IHidHandle>& inner() const { return inner_; }

private:
    std::shared_ptr<IHidHandle> inner_;
    std::string path_;
    bool zero_ids_;
};

class ForwardingMonitor : public IHidMonitor {
public:
    ForwardingMonitor(std::unique_ptr<IHidMonitor> inner, bool fail_start)
        : inner_(std::move(inner)), fail_start_(fail_start) {}

    HostResult<bool> start() override {
        // Fails with code 13 without calling the inner monitor.
        if (fail_start_) return HostResult<bool>::failure(13);
        return inner_->start();
    }
    HidMonitorEvent wait() override { return inner_->wait(); }
    void wake() override { inner_->wake(); }
    void stop() override { inner_->stop(); }
    HostResult<HidNotificationId> watchHandle(const std::shared_ptr<IHidHandle>& handle) override {
        // The inner monitor knows only inner handles, so a wrapped handle is unwrapped before
        // watching; any other handle passes as is.
        const auto* forwarding = dynamic_cast<const ForwardingHandle*>(handle.get());
        return inner_->watchHandle(forwarding ? forwarding->inner() : handle);
    }
    void unwatchHandle(HidNotificationId notification) override { inner_->unwatchHandle(notification); }

private:
    std::unique_ptr<IHidMonitor> inner_;
    bool fail_start_;
};

class ForwardingHidHost : public IHidHost {
public:
    explicit ForwardingHidHost(std::shared_ptr<IHidHost> inner) : inner_(std::move(inner)) {}

    // Presents the node at real under alias too (and only there, in enumeration).
    void alias(const std::string& alias, const std::string& real, bool zero_ids) {
        std::lock_guard lock(mutex_);
        aliases_[alias] = {real, zero_ids};
    }

    HidEnumeration enumerate() override {
        HidEnumeration e = inner_->enumerate();
        std::lock_guard lock(mutex_);
        for (auto& node : e.nodes) {
            // The first alias in key order whose real path matches renames the node; later aliases
            // compare against the new path and so miss it.
            for (const auto& [alias, target] : aliases_) {
                if (target.real == node.path) node.path = alias;
            }
        }
        return e;
    }

    HostResult<std::shared_ptr<IHidHandle>> open(const std::string& path) override {
        // Counted before the lookup, so failed opens are counted too.
        ++opens;
        std::string real = path;
        bool zero_ids = false;
        {
            std::lock_guard lock(mutex_);
            const auto found = aliases_.find(path);
            if (found != aliases_.end()) {
                real = found->second.real;
                zero_ids = found->second.zero_ids;
            }
        }
        auto result = inner_->open(real);
        if (!result.ok()) return result;
        // The handle keeps the requested path, alias or not, while the inner handle belongs to the
        // real node.
        return HostResult<std::shared_ptr<IHidHandle>>::success(
            std::make_shared<ForwardingHandle>(*result.value, path, zero_ids));
    }

    std::string lockScope() const override { return inner_->lockScope(); }
    std::optional<HidAttributes> idsWithoutOpening(const std::string& path) override {
        std::lock_guard lock(mutex_);
        for (const auto& [alias, target] : aliases_) {
            // An alias marked zero_ids yields no ids here, rather than the real node's.
            if (alias == path) return target.zero_ids ? std::nullopt : inner_->idsWithoutOpening(target.real);
        }
        return inner_->idsWithoutOpening(path);
    }

    std::unique_ptr<IHidMonitor> createMonitor() override {
        {
            std::unique_lock lock(mutex_);
            // Blocks while hold_monitor(true) is in force; no_monitor is read only after release,
            // and fail_monitor_start is copied at creation, so later changes leave existing
            // monitors alone.
            released_.wait(lock, [this] { return !hold_monitor_; });
        }
        if (no_monitor) return nullptr;
        return std::make_unique<ForwardingMonitor>(inner_->createMonitor(), fail_monitor_start);
    }

    HostResult<std::string> instanceFromPath(const std::string& path) override {
        return inner_->instanceFromPath(path);
    }
    HostResult<std::string> parentInstance(const std::string& instance) override {
        return inner_->parentInstance(instance);
    }

    void hold_monitor(bool hold) {
        {
            std::lock_guard lock(mutex_);
            hold_monitor_ = hold;
        }
        // Notifying after the lock is dropped wakes every held createMonitor to recheck the flag.
        released_.notify_all();
    }

    std::atomic<int> opens{0};
    std::atomic<bool> no_monitor{false};
    std::atomic<bool> fail_monitor_start{false};

private:
    struct Target {
        std::string real;
        bool zero_ids = false;
    };
    std::shared_ptr<IHidHost> inner_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool hold_monitor_ = false;
    std::map<std::string, Target> aliases_;
};

}  // namespace devio::test
