/*
 * A test-side HID client for the simulated device. openVendorNode picks the product's vendor-page
 * node, and request() builds a framed report. exchange() writes that report, then reads until the
 * matching reply or error; any other reports go into a backlog that next() hands out first.
 * featureIndex() uses exchange() to look up a feature number's index through feature index 0.
 */
#include "tests/support/SimTestClient.h"

namespace simtest {

std::shared_ptr<devio::IHidHandle> openVendorNode(devio::IHidHost& host, std::uint16_t productId) {
    for (const auto& node : host.enumerate().nodes) {
        auto opened = host.open(node.path);
        if (!opened.ok()) continue;
        auto handle = *opened.value;
        const auto attrs = handle->attributes();
        const auto caps = handle->capabilities();
        // A node matches only if its first collection is on usage page 0xFF00. Nodes that fail to
        // open or to report attributes are skipped.
        if (attrs.ok() && attrs.value->productId == productId && caps.ok() && !caps.collections.empty() &&
            caps.collections.front().usagePage == 0xFF00) {
            return handle;
        }
    }
    return nullptr;
}

SimTestClient::SimTestClient(std::shared_ptr<devio::IHidHandle> handle) : handle_(std::move(handle)) {}

Bytes SimTestClient::request(std::uint8_t featureIndex, std::uint8_t function, const Bytes& params, bool longReport) {
    // Byte 0 is 0x11 for a long report and 0x10 for a short one. Byte 3 packs function into the
    // high nibble and kSwid into the low one; for example, function 2 gives 0x20|kSwid.
    Bytes r{static_cast<std::uint8_t>(longReport ? 0x11 : 0x10), 0xFF, featureIndex,
            static_cast<std::uint8_t>(function << 4 | kSwid)};
    r.insert(r.end(), params.begin(), params.end());
    // Pads with zeros to 20 or 7 bytes, and cuts off any params beyond that size.
    r.resize(longReport ? 20 : 7, 0);
    return r;
}

std::optional<Bytes> SimTestClient::exchange(const Bytes& request, std::chrono::milliseconds timeout) {
    if (handle_->write(request, timeout).status != devio::HidIoStatus::Ok) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto r = handle_->read(64, left);
        if (r.status != devio::HidIoStatus::Ok) return std::nullopt;
        const Bytes& d = r.data;
        const bool reply = d.size() >= 4 && d[1] == request[1] && d[2] == request[2] && d[3] == request[3];
        // An error frame has 0xFF at byte 2, followed by the request's bytes 2 and 3.
        const bool error = d.size() >= 5 && d[2] == 0xFF && d[3] == request[2] && d[4] == request[3];
        if (reply || error) return d;
        // Unrelated reports are kept in arrival order for next().
        backlog_.push_back(d);
    }
}

std::optional<Bytes> SimTestClient::next(std::chrono::milliseconds timeout) {
    if (!backlog_.empty()) {
        auto d = std::move(backlog_.front());
        backlog_.pop_front();
        return d;
    }
    auto r = handle_->read(64, timeout);
    if (r.status != devio::HidIoStatus::Ok) return std::nullopt;
    return r.data;
}

std::uint8_t SimTestClient::featureIndex(std::uint16_t number) {
    const auto reply = exchange(request(0, 0, {static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number)}, false));
    // Returns 0 when there is no reply or the answer is an error frame. For example, number 0x0003
    // is sent as the params 0x00, 0x03.
    if (!reply || (*reply)[2] == 0xFF) return 0;
    return (*reply)[4];
}

}  // namespace simtest
