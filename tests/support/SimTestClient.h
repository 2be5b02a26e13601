#pragma once
// Test helper speaking Tavro 2.0 to a simulated device through the host
// interface only: builds requests, writes them and waits for the matching
// reply, keeping other reports (notifications) for later.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "devio/platform/HidHost.h"

namespace simtest {

using Bytes = std::vector<std::uint8_t>;
inline constexpr std::chrono::milliseconds kDeadline{5000};
inline constexpr std::uint8_t kSwid = 0x0A;

// The open vendor node of the first device with this product id.
std::shared_ptr<devio::IHidHandle> openVendorNode(devio::IHidHost& host, std::uint16_t productId);

class SimTestClient {
public:
    explicit SimTestClient(std::shared_ptr<devio::IHidHandle> handle);

    static Bytes request(std::uint8_t featureIndex, std::uint8_t function, const Bytes& params, bool longReport);
    // Writes and waits for the reply (or error reply) to this request.
    std::optional<Bytes> exchange(const Bytes& request, std::chrono::milliseconds timeout = kDeadline);
    // The next report not taken by exchange().
    std::optional<Bytes> next(std::chrono::milliseconds timeout = kDeadline);
    // Root GetFeature; 0 when absent or on failure.
    std::uint8_t featureIndex(std::uint16_t number);

    devio::IHidHandle& handle() { return *handle_; }

private:
    std::shared_ptr<devio::IHidHandle> handle_;
    std::deque<Bytes> backlog_;
};

}  // namespace simtest
