#pragma once
// Subscribers that keep what a protocol device raised, for tests.

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "devio/base/Subscriber.h"
#include "devio/protocol/IDevice.h"

namespace devio::test {

struct SeenReport {
    std::vector<Byte> report;
    IDevice::ReportType type;
    std::thread::id thread;  // that raised it
};

class ReportLog : public Subscriber<IDevice::Report> {
public:
    // Runs for each report, before it is kept, on the thread that raised it.
    std::function<void(const SeenReport&)> hook;

    ~ReportLog() override { unsubscribe_all(); }
    void onReport(const std::vector<Byte>& report, unsigned, unsigned, IDevice::ReportType type) override {
        const SeenReport seen{report, type, std::this_thread::get_id()};
        if (hook) hook(seen);
        std::lock_guard<std::mutex> guard(lock_);
        seen_.push_back(seen);
    }
    std::vector<SeenReport> seen() {
        std::lock_guard<std::mutex> guard(lock_);
        return seen_;
    }

private:
    std::mutex lock_;
    std::vector<SeenReport> seen_;
};

class WriteReportLog : public Subscriber<IDevice::WriteReport> {
public:
    ~WriteReportLog() override { unsubscribe_all(); }
    void onWriteReport(const std::vector<Byte>& report, ErrorCode code, unsigned) override {
        std::lock_guard<std::mutex> guard(lock_);
        if (report.empty()) failures_.push_back(code);
    }
    // Codes of the exchanges the device reported as failed.
    std::vector<ErrorCode> failures() {
        std::lock_guard<std::mutex> guard(lock_);
        return failures_;
    }

private:
    std::mutex lock_;
    std::vector<ErrorCode> failures_;
};

class ConnectLog : public Subscriber<IDevice::Connect> {
public:
    ~ConnectLog() override { unsubscribe_all(); }
    void onDisconnect(std::shared_ptr<IDevice>) override {
        std::lock_guard<std::mutex> guard(lock_);
        ++disconnects_;
    }
    int disconnects() {
        std::lock_guard<std::mutex> guard(lock_);
        return disconnects_;
    }

private:
    std::mutex lock_;
    int disconnects_ = 0;
};

}  // namespace devio::test
