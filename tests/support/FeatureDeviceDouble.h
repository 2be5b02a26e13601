#pragma once
// A protocol device for testing one feature class on its own: it records the
// requests the feature sends, answers them with the parameter bytes a test
// chooses (a frame is never shorter than a short report: fewer than three
// read as zero filled) or with an error reply, and can be away, failing every
// exchange with NotConnected as a device that left.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devio/base/ThreadError.h"
#include "devio/protocol/Feature.h"
#include "devio/protocol/IDevice.h"
#include "tests/support/DeviceStub.h"

namespace devio::test {

class FeatureDeviceDouble : public DeviceStub, public std::enable_shared_from_this<FeatureDeviceDouble> {
public:
    using Bytes = std::vector<Byte>;
    static constexpr int kSwid = 1;

    // The reply parameters for one request (header bytes 0..3 and params
    // after); nothing: the device answers with no reply (NoResponse).
    using Answer = std::function<std::optional<Bytes>(const Bytes& request)>;

    // A feature of class T at index, owned by this device.
    template <class T>
    std::shared_ptr<T> make(Byte index) {
        auto feature = std::make_shared<T>(index, weak_from_this());
        feature_ = feature;
        return feature;
    }

    void answer_with(Answer answer) {
        std::lock_guard<std::mutex> guard(lock_);
        answer_ = std::move(answer);
    }
    void answer_with(Bytes params) {
        answer_with([params](const Bytes&) -> std::optional<Bytes> { return params; });
    }
    void set_away(bool away) {
        std::lock_guard<std::mutex> guard(lock_);
        away_ = away;
    }
    std::vector<Bytes> requests() {
        std::lock_guard<std::mutex> guard(lock_);
        return requests_;
    }
    // Function number and parameters of each request, as "fn:params" hex text.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        for (const auto& r : requests()) {
            std::string text = std::to_string(r[3] >> 4) + ":";
            for (std::size_t k = 4; k < r.size(); ++k) text += hex(r[k]);
            out.push_back(text);
        }
        return out;
    }
    static std::string hex(Byte b) {
        static const char digits[] = "0123456789ABCDEF";
        return {digits[b >> 4], digits[b & 15]};
    }

    int set_configured_calls = 0;
    int set_pending_calls = 0;
    std::vector<bool> cached;  // useCache of each request

    // ---- IDevice ----
    bool connected() override {
        std::lock_guard<std::mutex> guard(lock_);
        return !away_;
    }
    std::string path() override { return "double"; }
    std::string name() override { return "double"; }
    int swid() override { return kSwid; }
    bool set_configured(std::shared_ptr<IFeature>) override {
        ++set_configured_calls;
        return true;
    }
    bool is_configured() override { return set_configured_calls > 0; }
    bool set_pending(std::shared_ptr<IFeature>) override {
        ++set_pending_calls;
        return true;
    }
    bool has_pending() override { return set_pending_calls > 0; }
    std::shared_ptr<IFeature> feature_by_id(int) override { return feature_.lock(); }
    bool sendCommand(const std::vector<Byte>& request, bool) override {
        std::lock_guard<std::mutex> guard(lock_);
        requests_.push_back(request);
        return !away_;
    }
    bool sendSynchronousCommand(const std::vector<Byte>& request, std::vector<Byte>& reply, int useCache,
                                const std::vector<int>&) override {
        Answer answer;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (away_) {
                set_thread_error(NotConnected);
                return false;
            }
            requests_.push_back(request);
            cached.push_back(useCache != 0);
            answer = answer_;
        }
        const std::optional<Bytes> params = answer ? answer(request) : Bytes{};
        if (!params) {
            set_thread_error(NoResponse);
            return false;
        }
        reply.assign(request.begin(), request.begin() + 4);
        reply.insert(reply.end(), params->begin(), params->end());
        // The frame is never shorter than a short report, whatever the params.
        if (reply.size() < 7) reply.resize(7, 0);
        return true;
    }

private:
    std::mutex lock_;
    Answer answer_;
    bool away_ = false;
    std::vector<Bytes> requests_;
    std::weak_ptr<IFeature> feature_;
};

}  // namespace devio::test
