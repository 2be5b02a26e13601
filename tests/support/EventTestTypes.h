#pragma once
// Event interfaces, a producer and a recording subscriber shared by the event tests.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devio/base/Producer.h"
#include "devio/base/Subscriber.h"

namespace devio::test {

class ISource {
public:
    virtual ~ISource() = default;
    class Ping {
    public:
        virtual void onPing(int value, std::string text) = 0;
        virtual ~Ping() = default;
    };
    class Other {
    public:
        virtual void onOther() {}
        virtual ~Other() = default;
    };
};

// Records the hook calls of its Ping producer.
class Source : public ISource, public Producer<ISource::Ping> {
public:
    void ping(int value, std::string text = {}) {
        produce([value, text](Ping* p) { p->onPing(value, text); }, "Source::Ping::onPing");
    }

    bool refuse = false;
    std::vector<std::string> hooks;

protected:
    bool on_subscribe(Ping*) override {
        hooks.push_back("subscribe");
        return !refuse;
    }
    void on_subscription_added(Ping*, bool immediate) override {
        hooks.push_back(immediate ? "added immediate" : "added runloop");
    }
    void on_unsubscribe(Ping*) override { hooks.push_back("unsubscribe"); }
};

// No hook overrides: safe to subscribe to from several threads at once.
class PlainSource : public ISource, public Producer<ISource::Ping> {
public:
    void ping(int value) {
        produce([value](Ping* p) { p->onPing(value, {}); }, "PlainSource::Ping::onPing");
    }
};

// Raises only Other: a Ping subscriber must fail to subscribe to it.
class OtherSource : public ISource, public Producer<ISource::Other> {};

struct Delivery {
    const void* who;
    int value;
    std::string text;
};

class Listener : public Subscriber<ISource::Ping> {
public:
    explicit Listener(std::vector<Delivery>* journal = nullptr) : journal_(journal) {}

    void onPing(int value, std::string text) override {
        values.push_back(value);
        if (journal_ != nullptr) journal_->push_back({static_cast<ISource::Ping*>(this), value, text});
        // The action may destroy this object: run a copy, and touch nothing after it.
        if (action) {
            auto act = action;
            act(value);
        }
    }

    std::vector<int> values;
    std::function<void(int)> action;

private:
    std::vector<Delivery>* journal_;
};

// Leaves its producers before its own members go, as a subscriber must when
// producers deliver to it from other threads.
class ThreadSafeListener : public Listener {
public:
    using Listener::Listener;
    ~ThreadSafeListener() override { unsubscribe_all(); }
};

inline const void* as_event(const Listener* l) { return static_cast<const ISource::Ping*>(l); }

}  // namespace devio::test
