#pragma once
// A catalogue feature with one byte-sized setting that must survive a
// disconnection (the pending-change pattern) and that other programs may
// change too: their replies to the setter's function raise
// SettingChange::onSettingChange(swid, value). The concrete class names its
// setter SetX (setLater) and SetXNow (writeNow).

#include <memory>
#include <string>
#include <vector>

#include "devio/features/CatalogueFeature.h"
#include "devio/protocol/PendingChanges.h"
#include "devio/protocol/SettingWrite.h"

namespace devio {

template <class Interface>
class PendingSettingFeature : public CatalogueFeature<Interface, typename Interface::SettingChange> {
    using Base = CatalogueFeature<Interface, typename Interface::SettingChange>;
    using Event = typename Interface::SettingChange;

public:
    // Replays the values queued while the device was away, in order (see PendingChanges::replay).
    bool write_pending_changes(bool deviceConfigured) override {
        xLogPrint(this->requests().className(), 2, this->requests().qualified("write_pending_changes").c_str(),
                  "write_pending_changes(device_configured = %d)", deviceConfigured ? 1 : 0);
        return pending_.replay([this](const Byte& value) { return writeNow(value); });
    }

    // Another program's reply to the setter: it has just changed the setting.
    void handleUnexpectedResponse(unsigned function, unsigned swid, const std::vector<Byte>& params) override {
        if (static_cast<int>(function) != set_function_ || params.empty()) return;
        this->raise("SettingChange", &Event::onSettingChange, "onSettingChange", swid,
                    static_cast<typename Event::Value>(params[0]));
    }

    std::vector<Byte> queuedValues() const { return pending_.queued(); }

protected:
    PendingSettingFeature(const char* className, const char* setter, int setFunction, const char* queueText, Byte index,
                          std::weak_ptr<IDevice> device)
        : Base(className, index, std::move(device)),
          setter_(setter),
          set_function_(setFunction),
          pending_(*this, className, setter, queueText) {}

    // SetX: now, or queued while the device is not connected.
    bool setLater(Byte value) {
        return pending_.set(value, [this](const Byte& v) { return writeNow(v); });
    }
    // SetXNow.
    bool writeNow(Byte value) {
        return SettingWrite::now(*this, this->requests().className(), setter_, set_function_, {value});
    }

private:
    const char* const setter_;
    const int set_function_;
    PendingChanges<Byte> pending_;
};

}  // namespace devio

// A pending-change member: its class, the setter SetX of its interface with
// SetXNow beside it, the setter's function and the text logged on queueing.
#define DEVIO_PENDING_SETTING_CLASS(Class, Interface, Setter, function, queueText)                        \
    class Class : public ::devio::PendingSettingFeature<Interface> {                                     \
    public:                                                                                              \
        Class(::devio::Byte index, std::weak_ptr<::devio::IDevice> device)                               \
            : PendingSettingFeature(#Class, #Setter, function, queueText, index, std::move(device)) {}    \
        bool Setter(std::uint8_t value) override { return setLater(value); }                              \
        bool Setter##Now(std::uint8_t value) { return writeNow(value); }                                  \
    }
