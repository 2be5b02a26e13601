#pragma once
// An open node of a RecordingHidHost: passes every call on and records the
// node's facts (once each) and every report written and read.

#include <atomic>
#include <memory>
#include <string>

#include "devio/platform/HidHandle.h"
#include "devio/platform/HidTraceWriter.h"

namespace devio {

class RecordingHidHandle : public IHidHandle {
public:
    // tracePath: the node's path as the trace writes it.
    RecordingHidHandle(std::shared_ptr<IHidHandle> handle, std::shared_ptr<HidTraceWriter> writer, std::uint64_t id,
                       std::string tracePath);

    const std::string& path() const override { return handle_->path(); }
    HostResult<HidAttributes> attributes() override;
    HidCapsResult capabilities() override;
    HostResult<std::u16string> productString() override;
    HostResult<std::vector<std::uint8_t>> reportDescriptor() override;
    HidReadResult read(std::size_t maxLength, std::chrono::milliseconds timeout) override;
    void stopRead() override { handle_->stopRead(); }
    void resetStop() override { handle_->resetStop(); }
    HidWriteResult write(const std::vector<std::uint8_t>& report, std::chrono::milliseconds timeout) override;
    void close() override;
    bool isOpen() const override { return handle_->isOpen(); }

    // The handle of the host underneath, for its own monitor.
    const std::shared_ptr<IHidHandle>& inner() const { return handle_; }

private:
    const std::shared_ptr<IHidHandle> handle_;
    const std::shared_ptr<HidTraceWriter> writer_;
    const std::string name_;  // "h<id>"
    const std::string tracePath_;
    std::atomic<bool> closed_{false};
};

}  // namespace devio
