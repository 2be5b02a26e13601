/*
 * Stands in for udev in tests. The test fills nodes, parents and the two error codes, and pushes
 * events into the shared monitor. Each query takes mutex_ and answers from those fields, failing
 * with code 2 when nothing matches. openMonitor records every source it is asked for and returns
 * the same monitor object each time. The monitor signals its EventFd on each push, so a poll on
 * fd() wakes as it would for a real udev socket.
 */
#pragma once
// An IUdevApi with nodes and events set by the test; its monitor is ready
// to read through a real doorbell so that the monitor's poll() sees it.

#include <sys/stat.h>

#include <deque>
#include <map>
#include <mutex>

#include "devio/platform/linux/EventFd.h"
#include "devio/platform/linux/IUdevApi.h"

namespace devio::test {

class FakeUdevMonitor : public IUdevMonitor {
public:
    int fd() const override { return bell_.fd(); }
    // Drains the bell first and signals it again only while events remain, so the descriptor is
    // readable exactly as long as the queue holds something. With two events pushed, the first
    // receive leaves it readable and the second clears it. The lock keeps a concurrent push from
    // slipping between the drain and the pop.
    std::optional<UdevHidrawEvent> receive() override {
        std::lock_guard lock(mutex_);
        bell_.drain();
        if (events_.empty()) return std::nullopt;
        UdevHidrawEvent e = std::move(events_.front());
        events_.pop_front();
        if (!events_.empty()) bell_.signal();
        return e;
    }
    void push(UdevHidrawEvent e) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(e));
        bell_.signal();
    }

private:
    std::mutex mutex_;
    EventFd bell_;
    std::deque<UdevHidrawEvent> events_;
};

class FakeUdevApi : public IUdevApi {
public:
    HostResult<std::vector<UdevHidrawInfo>> enumerateHidraw() override {
        std::lock_guard lock(mutex_);
        if (enumerateError != 0) return HostResult<std::vector<UdevHidrawInfo>>::failure(enumerateError);
        return HostResult<std::vector<UdevHidrawInfo>>::success(nodes);
    }
    HostResult<UdevHidrawInfo> hidrawBySysname(const std::string& sysname) override {
        std::lock_guard lock(mutex_);
        for (const auto& n : nodes) {
            if (n.sysname == sysname) return HostResult<UdevHidrawInfo>::success(n);
        }
        return HostResult<UdevHidrawInfo>::failure(2);
    }
    // The node whose device file has this number (a test may point a node
    // at a real character device such as /dev/null).
    HostResult<UdevHidrawInfo> hidrawByDevnum(std::uint64_t devnum) override {
        std::lock_guard lock(mutex_);
        for (const auto& n : nodes) {
            struct stat st{};
            // A node with an empty devnode, a failing stat or a file that is not a character
            // device is skipped, and the search goes on to the next node.
            if (!n.devnode.empty() && ::stat(n.devnode.c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
                st.st_rdev == devnum) {
                return HostResult<UdevHidrawInfo>::success(n);
            }
        }
        return HostResult<UdevHidrawInfo>::failure(2);
    }
    HostResult<std::string> parentSyspath(const std::string& syspath) override {
        std::lock_guard lock(mutex_);
        const auto it = parents.find(syspath);
        if (it == parents.end()) return HostResult<std::string>::failure(2);
        return HostResult<std::string>::success(it->second);
    }
    HostResult<std::shared_ptr<IUdevMonitor>> openMonitor(const std::string& source) override {
        std::lock_guard lock(mutex_);
        openedSources.push_back(source);
        if (monitorError != 0) return HostResult<std::shared_ptr<IUdevMonitor>>::failure(monitorError);
        return HostResult<std::shared_ptr<IUdevMonitor>>::success(monitor);
    }

    void setNodes(std::vector<UdevHidrawInfo> n) {
        std::lock_guard lock(mutex_);
        nodes = std::move(n);
    }

    // The fields are public so a test can set them directly. setNodes takes the lock for replacing
    // nodes while another thread may be querying.
    std::mutex mutex_;
    std::vector<UdevHidrawInfo> nodes;
    std::map<std::string, std::string> parents;
    HostError enumerateError = 0;
    HostError monitorError = 0;
    std::vector<std::string> openedSources;
    std::shared_ptr<FakeUdevMonitor> monitor = std::make_shared<FakeUdevMonitor>();
};

}  // namespace devio::test
