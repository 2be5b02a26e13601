#pragma once
// The plumbing every catalogue feature class shares: it is a Feature, its
// interface and a producer of each of its event kinds; it carries out the
// interface's operations through CatalogueRequests, and raises a
// notification as the callback its function number picks, counted across
// the event kinds in the order given; a member with a single callback raises
// it whatever the function. A plain member is one line:
//
//     DEVIO_CATALOGUE_CLASS(Feature1000BatteryUnifiedLeveStatus, IFeature1000BatteryUnifiedLeveStatus,
//                           IFeature1000BatteryUnifiedLeveStatus::Report);

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devio/base/Producer.h"
#include "devio/base/ThreadError.h"
#include "devio/features/CatalogueRequests.h"
#include "devio/log/xLog.h"
#include "devio/protocol/Feature.h"

namespace devio {

template <class Interface, class... Events>
class CatalogueFeature : public Feature, public Interface, public Producer<Events>... {
public:
    CatalogueFeature(const char* className, Byte index, std::weak_ptr<IDevice> device)
        : Feature(Interface::kFeatureId, index, std::move(device)), requests_(*this, className) {}

    void handleFeatureReport(int function, const std::vector<Byte>& params) override {
        {
            std::lock_guard<std::mutex> guard(notification_lock_);
            last_notification_ = params;
        }
        if constexpr (sizeof...(Events) > 0) {
            if (params.empty()) {
                set_thread_error(CommandResponseTooShort);
                return;
            }
            int slot = kCallbackCount == 1 ? 0 : function;
            if (!(route<Events>(slot, params) || ...)) {
                xLogPrint(requests_.className(), 3, requests_.qualified("handleFeatureReport").c_str(),
                          "%s: notification on function %d has no callback", requests_.className(), function);
            }
        }
    }

protected:
    CatalogueRequests& requests() { return requests_; }

    bool catalogueRequest(int function, const std::vector<Byte>& params, std::vector<Byte>* reply,
                          const char* operation) override {
        std::vector<Byte> r;
        if (!requests_.request(function, params, r, 0, operation)) return false;
        if (reply != nullptr) *reply = std::move(r);
        return true;
    }
    bool catalogueGetByte(int function, int* value, const char* operation) override {
        return requests_.getByte(function, value, operation);
    }
    bool catalogueSetByte(int function, int value, const char* operation) override {
        return requests_.setByte(function, value, operation);
    }
    bool catalogueGetWord(int function, int index, std::uint16_t* field, const char* operation) override {
        return requests_.getWord(function, index, field, operation);
    }
    bool catalogueLastNotification(std::vector<Byte>* params) override {
        std::lock_guard<std::mutex> guard(notification_lock_);
        if (params != nullptr) *params = last_notification_;
        return true;
    }
    void catalogueNotify(int function, const std::vector<Byte>& params) override {
        handleFeatureReport(function, params);
    }

    // Raises callback of event kind E with the given arguments, named "<class>::<kind>::<callback>".
    template <class E, class... Args>
    void raise(const char* kind, void (E::*callback)(Args...), const char* callbackName, std::decay_t<Args>... args) {
        Producer<E>::produce([callback, args...](E* s) { (s->*callback)(args...); },
                             requests_.eventName(kind, callbackName));
    }

private:
    template <class E>
    static constexpr std::size_t callbacks_of() {
        if constexpr (requires { E::callbacks(); }) {
            return E::callbacks().size();
        } else {
            return 0;
        }
    }
    static constexpr std::size_t kCallbackCount = (callbacks_of<Events>() + ... + 0);

    // Consumes E's share of the callback numbers; true when slot fell in it.
    template <class E>
    bool route(int& slot, const std::vector<Byte>& params) {
        if constexpr (requires { E::callbacks(); }) {
            constexpr auto callbacks = E::callbacks();
            constexpr auto names = E::callbackNames();
            if (slot < 0 || static_cast<std::size_t>(slot) >= callbacks.size()) {
                slot -= static_cast<int>(callbacks.size());
                return false;
            }
            raise<E>(E::kKind, callbacks[static_cast<std::size_t>(slot)], names[static_cast<std::size_t>(slot)], params);
            return true;
        } else {
            return false;
        }
    }

    CatalogueRequests requests_;
    std::mutex notification_lock_;
    std::vector<Byte> last_notification_;
};

}  // namespace devio

// A catalogue member with nothing of its own beyond its interface's elements.
#define DEVIO_CATALOGUE_CLASS(Class, ...)                                                         \
    class Class : public ::devio::CatalogueFeature<__VA_ARGS__> {                                 \
    public:                                                                                       \
        Class(::devio::Byte index, std::weak_ptr<::devio::IDevice> device)                        \
            : ::devio::CatalogueFeature<__VA_ARGS__>(#Class, index, std::move(device)) {}         \
    }
