/*
 * Declares the replayed HID node handle. It keeps the backend alive through a shared pointer, and
 * stop flags, open state and read queues are held by the backend under the id.
 */
#pragma once
// An open node of the replayed host: its facts as recorded, its reports as
// the replay releases them.

#include <memory>

#include "devio/platform/HidHandle.h"
#include "sim/ReplayBackend.h"

namespace sim {

class ReplayHandle : public devio::IHidHandle {
public:
    ReplayHandle(std::shared_ptr<ReplayBackend> backend, std::uint64_t id, std::string path);
    ~ReplayHandle() override;

    const std::string& path() const override { return path_; }
    devio::HostResult<devio::HidAttributes> attributes() override;
    devio::HidCapsResult capabilities() override;
    devio::HostResult<std::u16string> productString() override;
    devio::HostResult<std::vector<std::uint8_t>> reportDescriptor() override;
    devio::HidReadResult read(std::size_t maxLength, std::chrono::milliseconds timeout) override;
    // Sets or clears a stop flag that the backend keeps for this id.
    void stopRead() override { backend_->setStop(id_, true); }
    void resetStop() override { backend_->setStop(id_, false); }
    devio::HidWriteResult write(const std::vector<std::uint8_t>& report, std::chrono::milliseconds timeout) override;
    void close() override { backend_->close(id_); }
    bool isOpen() const override { return backend_->isOpen(id_); }

    // Exposed so ReplayMonitor can tell that a handle came from its own backend.
    std::uint64_t id() const { return id_; }
    const ReplayBackend* backend() const { return backend_.get(); }

private:
    const std::shared_ptr<ReplayBackend> backend_;
    const std::uint64_t id_;
    const std::string path_;
};

}  // namespace sim
