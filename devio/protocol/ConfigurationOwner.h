#pragma once
// Which features made a device configured by this library, which have
// changes to replay, and the cookie in feature 0x0020 by which the library
// tells whether the device kept its settings. Works on the protocol device
// it belongs to; its lock is never held while a request is sent or an event
// is raised.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "devio/protocol/IFeature.h"

namespace devio {

class Device;

class ConfigurationOwner {
public:
    explicit ConfigurationOwner(Device& device);

    bool set_configured(std::shared_ptr<IFeature> feature);
    bool set_pending(std::shared_ptr<IFeature> feature);
    bool is_configured() const;
    bool has_pending() const;

    // Checks the cookie (and replays pending changes) at a connection.
    // Empty when the device went away meanwhile: nothing is announced.
    // Otherwise whether the device is still configured by us.
    std::optional<bool> settle_connection();
    // The session stays inactive: clears our cookie if the device still holds it.
    void deactivate();
    // The device said it needs configuring: true when the settings are lost.
    // Empty when the device went away meanwhile.
    std::optional<bool> settings_lost();
    // Clears our cookie from a configured or dirty device and, behind a
    // receiver we told about us, has the receiver withdraw that; later calls
    // to set_configured and set_pending change nothing. False when the
    // receiver could not be told.
    bool shutdown();
    bool receiver_told() const { return receiver_told_.load(); }
    // Drops both lists; raises onConfigChange when features were configured.
    void forget();

    std::uint16_t cookie() const { return cookie_.load(); }
    std::uint16_t old_cookie() const { return old_cookie_.load(); }
    void clear_cookie() { cookie_.store(0); }
    bool shutting_down() const { return shutting_down_.load(); }

private:
    enum class Check { Matched, Lost, Mismatch, NotConnected };

    bool behind_receiver() const;
    Check read_cookie(const char* fn);
    bool replay_pending(bool deviceConfigured, bool& lost);
    void lose_configuration(const char* message);
    std::uint16_t pick_cookie();
    std::vector<std::shared_ptr<IFeature>> take_configured();

    Device& device_;
    mutable std::mutex lock_;
    std::vector<std::shared_ptr<IFeature>> configured_;
    std::vector<std::shared_ptr<IFeature>> pending_;
    std::atomic<std::uint16_t> cookie_{0};
    std::atomic<std::uint16_t> old_cookie_{0};
    std::atomic<bool> unowned_but_dirty_{false};
    std::atomic<bool> shutting_down_{false};
    // The receiver has been asked to note that software owns this device's settings.
    std::atomic<bool> receiver_told_{false};
};

}  // namespace devio
