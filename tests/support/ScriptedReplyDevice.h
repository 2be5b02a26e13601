#pragma once
// A protocol device double for feature classes: it records every request a
// feature sends and answers it with whatever the test's script returns (by
// default the request's header followed by 16 zero bytes, a long reply), or
// fails every exchange as a device that left.
// Its features are made by the registry, so the typed accessor hands out
// the registered class.

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "devio/base/ThreadError.h"
#include "devio/protocol/FeatureRegistry.h"
#include "tests/support/TestProtocolDevice.h"

namespace devio::test {

class ScriptedReplyDevice : public TestDevice, public std::enable_shared_from_this<ScriptedReplyDevice> {
public:
    using Script = std::function<std::vector<Byte>(const std::vector<Byte>& request)>;

    ScriptedReplyDevice() : TestDevice(nullptr, nullptr) {}

    // Makes the registered class of number at index.
    std::shared_ptr<IFeature> add(int number, Byte index) {
        auto feature = FeatureRegistry::makeFeature(number, index, weak_from_this());
        std::lock_guard<std::mutex> guard(lock_);
        features_[number] = feature;
        return feature;
    }

    std::shared_ptr<IFeature> feature_by_id(int featureId) override {
        std::lock_guard<std::mutex> guard(lock_);
        const auto found = features_.find(featureId);
        return found == features_.end() ? nullptr : found->second;
    }

    bool sendSynchronousCommand(const std::vector<Byte>& request, std::vector<Byte>& reply, int useCache,
                                const std::vector<int>&) override {
        Script script;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (away_) {
                set_thread_error(NotConnected);
                return false;
            }
            requests_.push_back(request);
            cached_.push_back(useCache != 0);
            script = script_;
        }
        reply = script ? script(request) : long_reply(request);
        return true;
    }

    void set_script(Script script) {
        std::lock_guard<std::mutex> guard(lock_);
        script_ = std::move(script);
    }
    // Away: every exchange fails with NotConnected and reaches nothing, as a device that left.
    void set_away(bool away) {
        std::lock_guard<std::mutex> guard(lock_);
        away_ = away;
    }
    std::vector<std::vector<Byte>> requests() {
        std::lock_guard<std::mutex> guard(lock_);
        return requests_;
    }
    // Whether each request allowed the reply cache.
    std::vector<bool> cached() {
        std::lock_guard<std::mutex> guard(lock_);
        return cached_;
    }
    void clear_requests() {
        std::lock_guard<std::mutex> guard(lock_);
        requests_.clear();
        cached_.clear();
    }

    // The request's header with params parameter bytes, all zero.
    static std::vector<Byte> long_reply(const std::vector<Byte>& request, std::size_t params = 16) {
        std::vector<Byte> reply(request.begin(), request.begin() + 4);
        reply.resize(4 + params, 0);
        return reply;
    }

private:
    std::mutex lock_;
    Script script_;
    bool away_ = false;
    std::vector<std::vector<Byte>> requests_;
    std::vector<bool> cached_;
    std::map<int, std::shared_ptr<IFeature>> features_;
};

}  // namespace devio::test
