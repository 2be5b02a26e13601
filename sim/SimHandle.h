/*
 * Ties one node id opened on SimBackend, and the path used to open it, to the HID handle
 * interface.
 */
#pragma once
// An open node of the simulated host.

#include <memory>

#include "devio/platform/HidHandle.h"
#include "sim/SimBackend.h"

namespace sim {

class SimHandle : public devio::IHidHandle {
public:
    SimHandle(std::shared_ptr<SimBackend> backend, std::uint64_t id, std::string path);
    ~SimHandle() override;

    const std::string& path() const override { return path_; }
    devio::HostResult<devio::HidAttributes> attributes() override;
    devio::HidCapsResult capabilities() override;
    devio::HostResult<std::u16string> productString() override;
    devio::HidReadResult read(std::size_t maxLength, std::chrono::milliseconds timeout) override;
    void stopRead() override;
    void resetStop() override;
    devio::HidWriteResult write(const std::vector<std::uint8_t>& report, std::chrono::milliseconds timeout) override;
    void close() override;
    bool isOpen() const override;

    // These two accessors go beyond the interface, exposing which backend and node id this handle
    // is bound to; backend() gives read-only access only.
    std::uint64_t id() const { return id_; }
    const SimBackend* backend() const { return backend_.get(); }

private:
    const std::shared_ptr<SimBackend> backend_;
    const std::uint64_t id_;
    const std::string path_;
};

}  // namespace sim
