/*
 * Gives the process one facade that forwards each operation to a device manager it makes lazily
 * and keeps in impl_, guarded by lock_. getimpl() builds a DeviceManager on demand from the stored
 * factories and timer maker, while existing() only returns the current one. Calls that report,
 * queue, deliver or remove run-loop items, and manual_unsubscribe, go through existing(), so they
 * never start the library. shutdown() sets shutting_down_ so no manager is made again, and the
 * destructor sets destroyed_ so every later call returns empty without locking. The process's
 * facade registers its shutdown as an exit clean-up and installs itself as the run-loop queue.
 */
#include "devio/manager/CDevio.h"

#include <utility>

#include "devio/base/Producer.h"
#include "devio/manager/DeviceManager.h"
#include "devio/base/RunLoopQueueRegistry.h"
#include "devio/base/ThreadError.h"
#include "devio/log/Vs2003SingletonThreadCleanup.h"
#include "devio/log/xLog.h"

namespace devio {

namespace {

constexpr const char* kTag = "Devio";

// Makes the process's facade exist before main(), as hosts expect.
[[maybe_unused]] CDevio& g_facade = CDevio::instance();

}  // namespace

CDevio& CDevio::instance() {
    // A function-local static is built once, on the first call, even when that call comes from
    // another static initialiser that runs before g_facade.
    static CDevio facade{GlobalTag{}};
    return facade;
}

// A facade built this way keeps global_ false, so its destructor neither calls about_to_join() nor
// touches the run-loop queue registry.
CDevio::CDevio() = default;

CDevio::CDevio(GlobalTag) : global_(true) {
    // The registered clean-up reaches the facade again through instance(), so it needs no stored
    // pointer.
    Vs2003SingletonThreadCleanup::register_cleanup(&CDevio::shutdown_instance);
    RunLoopQueueRegistry::install(this);
}

void CDevio::shutdown_instance() { instance().shutdown(); }

CDevio::~CDevio() {
    // The process's facade exists from before main(): one that was never used
    // does not start logging on its way out.
    xLogPrintOnceStarted(kTag, 2, "devio::CDevio::~CDevio", "CDevio::~CDevio");
    // Only the process's facade may end the process here; a facade of its own
    // simply releases its manager.
    if (global_ && existing()) {
        // Reached only when a device manager already exists, so a process facade that never made
        // one skips the join preparation.
        xLogPrint(kTag, 2, "devio::CDevio::~CDevio", "CDevio::~CDevio calling about_to_join() to avoid deadlock");
        Vs2003SingletonThreadCleanup::about_to_join();
    }
    // Clears the registry only while it still points at this facade, so a queue installed by
    // anyone else stays in place.
    if (global_ && RunLoopQueueRegistry::installed() == this) RunLoopQueueRegistry::install(nullptr);
    std::shared_ptr<IDeviceManager> impl;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Set under the lock before the manager is moved out, so later getimpl() and existing()
        // calls return empty from their lock-free check.
        destroyed_.store(true);
        // The manager moves into a local that is released when the block ends, after lock_ is
        // unlocked, so callbacks into the facade during its destruction do not wait on lock_.
        impl = std::move(impl_);
    }
}

// ---- the device manager reference ----

std::shared_ptr<IDeviceManager> CDevio::getimpl() {
    // Checked before locking, so calls made during or after destruction return empty at once.
    if (destroyed_.load()) return nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    // shutting_down_ is never cleared: after shutdown() every call that needs a manager fails with
    // BusUnavailable instead of building a new one.
    if (shutting_down_) {
        xLogPrint(kTag, 2, "devio::CDevio::getimpl", "CDevio::getimpl retuning nullptr due to shutdown");
        set_thread_error(BusUnavailable);
        return nullptr;
    }
    if (!impl_) {
        xLogPrint(kTag, 2, "devio::CDevio::getimpl", "CDevio::getimpl creating cdevio DeviceManager");
        // The manager gets the factories and timer maker as they are now; setting them later only
        // affects a manager made after reset().
        impl_ = std::make_shared<DeviceManager>(factories_, make_timer_);
    }
    return impl_;
}

// Unlike getimpl(), sets no thread error and never creates a manager.
std::shared_ptr<IDeviceManager> CDevio::existing() {
    if (destroyed_.load()) return nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    return impl_;
}

CDevio::operator std::shared_ptr<IDeviceManager>() {
    xLogPrint(kTag, 2, "devio::CDevio::operator std::shared_ptr<IDeviceManager>", "CDevio::shared_ptr<>");
    return getimpl();
}

void CDevio::shutdown() {
    xLogPrint(kTag, 2, "devio::CDevio::shutdown", "CDevio::shutdown enter");
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Set before reset() so no thread can make a fresh manager between the release and
        // shutdown's return.
        shutting_down_ = true;
    }
    reset();
    xLogPrint(kTag, 2, "devio::CDevio::shutdown", "CDevio::shutdown exit");
}

void CDevio::reset() {
    xLogPrint(kTag, 2, "devio::CDevio::reset", "CDevio::reset enter");
    // After destruction impl_ has already been moved out, so there is nothing to release.
    if (!destroyed_.load()) {
        std::shared_ptr<IDeviceManager> impl;
        {
            std::lock_guard<std::mutex> guard(lock_);
            impl = std::move(impl_);
            impl_.reset();
        }
        if (impl) {
            // Two null pointers discard every queued run-loop item before the reference is
            // dropped, so no queued call still waits to run against the released manager.
            impl->remove_runloop_events(nullptr, nullptr);
            // Drops this reference outside lock_; the manager is destroyed here only when nothing
            // else still holds it.
            impl.reset();
        }
    }
    xLogPrint(kTag, 2, "devio::CDevio::reset", "CDevio::reset exit");
}

void CDevio::set_factories(ManagerFactories factories) {
    std::lock_guard<std::mutex> guard(lock_);
    // Affects only the next manager that getimpl() makes.
    factories_ = std::move(factories);
}

void CDevio::set_timer_maker(TimerMaker make_timer) {
    std::lock_guard<std::mutex> guard(lock_);
    make_timer_ = std::move(make_timer);
}

// ---- forwarded operations ----

std::vector<std::shared_ptr<IDevice>> CDevio::devices() {
    xLogPrint(kTag, 2, "devio::CDevio::devices", "CDevio::devices");
    // These forwarded calls use getimpl(), so whichever runs first makes the device manager;
    // without one each returns an empty or false result.
    if (auto impl = getimpl()) return impl->devices();
    return {};
}

std::vector<std::shared_ptr<IDevice>> CDevio::devices_on_bus(std::shared_ptr<IHardwareBus> bus) {
    xLogPrint(kTag, 2, "devio::CDevio::devices_on_bus", "CDevio::devices_on_bus");
    if (auto impl = getimpl()) return impl->devices_on_bus(std::move(bus));
    return {};
}

int CDevio::swid(int value) {
    xLogPrint(kTag, 2, "devio::CDevio::swid", "CDevio::swid");
    if (auto impl = getimpl()) return impl->swid(value);
    return 15;
}

int CDevio::swid() {
    xLogPrint(kTag, 2, "devio::CDevio::swid", "CDevio::swid");
    if (auto impl = getimpl()) return impl->swid();
    return 15;
}

bool CDevio::is_active() {
    xLogPrint(kTag, 2, "devio::CDevio::is_active", "CDevio::is_active");
    if (auto impl = getimpl()) return impl->is_active();
    return false;
}

bool CDevio::set_active(bool active) {
    xLogPrint(kTag, 2, "devio::CDevio::set_active", "CDevio::set_active %s", active ? "true" : "false");
    if (auto impl = getimpl()) return impl->set_active(active);
    return false;
}

void CDevio::report_unreported_error(const char* context) {
    // Uses existing(): reporting an error never creates a manager.
    if (auto impl = existing()) {
        xLogPrint(kTag, 2, "devio::CDevio::report_unreported_error", "CDevio::report_unreported_error");
        impl->report_unreported_error(context);
        return;
    }
    xLogPrint(kTag, 2, "devio::CDevio::report_unreported_error", "skipping CDevio::report_unreported_error");
}

void CDevio::enqueue_event_for_runloop(RunLoopItem item) {
    if (auto impl = existing()) {
        impl->enqueue_event_for_runloop(std::move(item));
        return;
    }
    // Without a manager the item is dropped, not kept for a later one.
    xLogPrint(kTag, 2, "devio::CDevio::enqueue_event_for_runloop", "skipping CDevio::enqueue_event_for_runloop");
}

void CDevio::call_event_from_runloop() {
    // Called once per RunLoopEvent; does nothing when no manager exists.
    if (auto impl = existing()) impl->call_event_from_runloop();
}

void CDevio::remove_runloop_events(const void* subscriber, const void* producer_tag) {
    if (auto impl = existing()) {
        xLogPrint(kTag, 2, "devio::CDevio::remove_runloop_events", "CDevio::remove_runloop_events start");
        impl->remove_runloop_events(subscriber, producer_tag);
        xLogPrint(kTag, 2, "devio::CDevio::remove_runloop_events", "CDevio::remove_runloop_events end");
        return;
    }
    xLogPrint(kTag, 2, "devio::CDevio::remove_runloop_events", "skipping CDevio::remove_runloop_events");
}

void CDevio::persistent_data_directory(std::string dir) {
    xLogPrint(kTag, 2, "devio::CDevio::persistent_data_directory", "CDevio::persistent_data_directory");
    if (auto impl = getimpl()) impl->persistent_data_directory(std::move(dir));
}

bool CDevio::config_default(unsigned item, bool* value) {
    xLogPrint(kTag, 2, "devio::CDevio::config_default", "CDevio::config_default %d", static_cast<int>(item));
    if (auto impl = getimpl()) return impl->config_default(item, value);
    return false;
}

bool CDevio::config_get(unsigned item, bool* value) {
    xLogPrint(kTag, 2, "devio::CDevio::config_get", "CDevio::config_get %d", static_cast<int>(item));
    if (auto impl = getimpl()) return impl->config_get(item, value);
    return false;
}

bool CDevio::config_set(unsigned item, bool value) {
    xLogPrint(kTag, 2, "devio::CDevio::config_set", "CDevio::config_set %d = %d", static_cast<int>(item),
              value ? 1 : 0);
    if (auto impl = getimpl()) return impl->config_set(item, value);
    return false;
}

bool CDevio::connectToHardwareBusses() {
    xLogPrint(kTag, 2, "devio::CDevio::connectToHardwareBusses", "CDevio::connectToHardwareBusses");
    if (auto impl = getimpl()) return impl->connectToHardwareBusses();
    return false;
}

std::shared_ptr<IDevice> CDevio::makeDevice(std::shared_ptr<IHardwareDevice> hwdev, bool plainDevice, int pid) {
    xLogPrint(kTag, 2, "devio::CDevio::makeDevice", "CDevio::makeDevice");
    if (auto impl = getimpl()) return impl->makeDevice(std::move(hwdev), plainDevice, pid);
    return nullptr;
}

bool CDevio::manual_subscribe(IDeviceManager::ArrivalRemoval* subscriber, int delivery) {
    xLogPrint(kTag, 2, "devio::CDevio::manual_subscribe", "CDevio::manual_subscribe");
    // getimpl() may make the manager here; the cast is empty when the manager is not an
    // ArrivalRemoval producer, and the subscription then fails.
    auto producer = std::dynamic_pointer_cast<Producer<IDeviceManager::ArrivalRemoval>>(getimpl());
    if (!producer) return false;
    return producer->subscribe(subscriber, delivery);
}

void CDevio::manual_unsubscribe(IDeviceManager::ArrivalRemoval* subscriber) {
    // existing() is used so removing a subscriber never creates a manager just to unsubscribe from
    // it.
    auto producer = std::dynamic_pointer_cast<Producer<IDeviceManager::ArrivalRemoval>>(existing());
    if (!producer) {
        xLogPrint(kTag, 2, "devio::CDevio::manual_unsubscribe", "skipping CDevio::manual_unsubscribe");
        return;
    }
    xLogPrint(kTag, 2, "devio::CDevio::manual_unsubscribe", "CDevio::manual_unsubscribe");
    producer->unsubscribe(subscriber);
}

}  // namespace devio
