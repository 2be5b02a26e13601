// Runs inside the test VM beside the real bluetoothd with two virtual
// controllers: hci0 carries the Low Energy mouse bluez-peer.py emulates,
// hci1 is this host's radio. The library runs as a program uses it (the
// Linux HID host with its BlueZ sides, the device manager's bus chain), and
// each thing it must do is checked. The steps the peers take (starting and
// stopping bluetoothd, the peripheral, connecting) are bluez-step.sh's.
//   e2e_bluez_check
#include <algorithm>
#include <array>
#include <cctype>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devio/base/ConfigItem.h"
#include "devio/base/ConfigurationConstants.h"
#include "devio/hardware/BluetoothMicrosoftBus.h"
#include "devio/hardware/IHardwareDevice.h"
#include "devio/manager/CDevio.h"
#include "devio/platform/linux/BluezGattHost.h"
#include "devio/platform/linux/DbusConnection.h"
#include "devio/platform/linux/LinuxHidHost.h"
#include "devio/protocol/Device.h"
#include "tests/e2e/CheckTally.h"
#include "tests/support/QueueInstall.h"
#include "tests/support/RunLoopHost.h"
#include "tests/support/TestFactories.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kHostRadio = "/org/bluez/hci1";
constexpr const char* kDataFolder = "/tmp/devio-data/";

e2e::CheckTally tally;

bool check(bool ok, const std::string& what) { return tally.check(ok, what); }

bool within(std::chrono::milliseconds limit, const std::function<bool()>& condition) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Runs one step of bluez-step.sh; its last line of output, or nothing when
// the step failed.
std::optional<std::string> step(const std::string& arguments) {
    std::printf("---- step: %s\n", arguments.c_str());
    std::fflush(stdout);
    FILE* const pipe = ::popen(("sh ./bluez-step.sh " + arguments + " 2>&1").c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string last;
    std::array<char, 512> line{};
    while (std::fgets(line.data(), static_cast<int>(line.size()), pipe)) {
        std::printf("     %s", line.data());
        last = line.data();
        while (!last.empty() && (last.back() == '\n' || last.back() == '\r')) last.pop_back();
    }
    const int status = ::pclose(pipe);
    if (status != 0) return std::nullopt;
    return last;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// BlueZ's own spelling of a path the library gives in lower case: the
// address digits of "dev_aa_bb_..." are upper case.
std::string bluezPath(std::string path) {
    const auto at = path.find("/dev_");
    if (at == std::string::npos) return path;
    for (std::size_t i = at + 5; i < path.size() && path[i] != '/'; ++i) {
        path[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(path[i])));
    }
    return path;
}

// A boolean property as BlueZ itself says it right now, asked on a
// connection of our own (so the answer does not go through the library).
bool bluezFlag(const std::string& path, const char* interface, const char* property) {
    std::string error;
    const auto bus = devio::DbusConnection::openSystem(error);
    if (!bus) return false;
    const auto reply = bus->call("org.bluez", path, "org.freedesktop.DBus.Properties", "Get",
                                 [&](sd_bus_message* m) { return sd_bus_message_append(m, "ss", interface, property); });
    if (!reply.ok()) return false;
    int value = 0;
    return sd_bus_message_enter_container(reply.message.get(), 'v', "b") >= 0 &&
           sd_bus_message_read_basic(reply.message.get(), 'b', &value) >= 0 && value != 0;
}

bool servicesResolved(const std::string& devicePath) {
    return bluezFlag(devicePath, "org.bluez.Device1", "ServicesResolved");
}

// The GATT host's announcements for the maker's service, with what BlueZ
// said of the device's services when each arrival came.
class ServiceWatch {
public:
    struct Change {
        bool arrived = false;
        std::string path;
        bool resolvedThen = false;
    };

    explicit ServiceWatch(std::shared_ptr<devio::IGattHost> host) : host_(std::move(host)) {
        const auto watched = host_->watchServices(devio::kGattInterfaceGuid, [this](const devio::GattServiceChange& c) {
            Change change{c.arrived, c.path, false};
            // The service's device is the path above it.
            if (c.arrived) change.resolvedThen = servicesResolved(bluezPath(c.path.substr(0, c.path.rfind('/'))));
            std::printf("     GATT host: %s %s%s\n", c.arrived ? "arrival" : "removal", c.path.c_str(),
                        c.arrived && !change.resolvedThen ? " (services not resolved)" : "");
            std::fflush(stdout);
            std::lock_guard lock(mutex_);
            changes_.push_back(change);
        });
        if (watched.ok()) registration_ = *watched.value;
    }
    ~ServiceWatch() {
        if (registration_) host_->unwatchServices(*registration_);
    }
    bool watching() const { return registration_.has_value(); }
    std::optional<Change> waitFor(std::size_t index, std::chrono::milliseconds limit) {
        if (!within(limit, [&] { return size() > index; })) return std::nullopt;
        std::lock_guard lock(mutex_);
        return changes_[index];
    }
    // The first arrival from the index on.
    std::optional<Change> arrivalFrom(std::size_t index, std::chrono::milliseconds limit) {
        std::optional<Change> found;
        within(limit, [&] {
            std::lock_guard lock(mutex_);
            for (std::size_t i = index; i < changes_.size() && !found; ++i) {
                if (changes_[i].arrived) found = changes_[i];
            }
            return found.has_value();
        });
        return found;
    }
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return changes_.size();
    }

private:
    const std::shared_ptr<devio::IGattHost> host_;
    std::optional<devio::GattRegistrationId> registration_;
    std::mutex mutex_;
    std::vector<Change> changes_;
};

// The library as a program holds it: the facade over the host, its run
// loop served by this thread whenever it waits.
class Library {
public:
    explicit Library(std::shared_ptr<devio::IHidHost> host) : host_(std::move(host)) {}
    ~Library() { stop(); }

    void start() {
        facade_.set_factories(devio::test::test_factories(host_));
        for (const unsigned item : {devio::kConfigUsbActive, devio::kConfigBluetoothActive, devio::kConfigBleActive,
                                    devio::kConfigBleMonitor}) {
            facade_.config_set(item, true);
        }
        facade_.persistent_data_directory(kDataFolder);
        runloop_.subscribe(facade_.getimpl(), devio::kDeliveryImmediate, "runloop");
        facade_.devices();
    }
    void stop() {
        runloop_.unsubscribe_all();
        facade_.reset();
    }
    devio::CDevio& facade() { return facade_; }

    // Serves the run loop until the condition holds or the limit passes.
    bool within(std::chrono::milliseconds limit, const std::function<bool()>& condition) {
        return ::within(limit, [&] {
            runloop_.pump(facade_);
            return condition();
        });
    }
    std::shared_ptr<devio::IDevice> onBus(int busType) {
        for (const auto& d : facade_.devices()) {
            if (d->bus_type() == busType) return d;
        }
        return nullptr;
    }
    std::shared_ptr<devio::IDevice> at(const std::string& path) {
        for (const auto& d : facade_.devices()) {
            if (d->path() == path) return d;
        }
        return nullptr;
    }
    // What the device manager lists, for the record.
    void show() {
        for (const auto& d : facade_.devices()) {
            std::printf("     device %s bus %d product 0x%04x %s\n", d->path().c_str(), d->bus_type(), d->pid(),
                        d->connected() ? "connected" : "not connected");
        }
        std::fflush(stdout);
    }

private:
    const std::shared_ptr<devio::IHidHost> host_;
    devio::CDevio facade_;
    devio::test::QueueInstall install_{&facade_};
    devio::test::RunLoopHost runloop_;
};

std::optional<devio::BluetoothAddress> parseAddress(const std::string& text) {
    if (text.size() != 17) return std::nullopt;
    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i % 3 != 2) digits += text[i];
    }
    return std::stoull(digits, nullptr, 16);
}

// The peripheral's address from the step's "ready <address>".
std::optional<std::string> startPeripheral(const char* form) {
    const auto ready = step(std::string("peripheral ") + form);
    if (!ready || ready->rfind("ready ", 0) != 0) return std::nullopt;
    return ready->substr(6);
}

// Tavro over the maker's characteristic: the feature table, then the
// firmware identity, each an exchange with the mouse the peripheral runs.
void checkTavroOverGatt(Library& library, const char* form) {
    std::shared_ptr<devio::Device> device;
    library.within(30s, [&] {
        device = std::dynamic_pointer_cast<devio::Device>(library.onBus(devio::kBusTypeGatt));
        return device != nullptr;
    });
    if (!check(device != nullptr, std::string("the device manager has the mouse on the GATT bus (") + form + ")")) {
        library.show();
        return;
    }
    check(device->pid() == devio::kTargetApplicationPid, "with the mouse's product id from its modalias");
    check(device->load_features(), "Tavro feature discovery over the characteristic");
    check(device->feature_by_id(0x0003) != nullptr && device->feature_by_id(0x00C2) != nullptr,
          "finds the firmware feature and the mouse's others");
    const std::string firmware = device->read_fwinfo(false);
    std::printf("     firmware identity: \"%s\"\n", firmware.c_str());
    check(firmware.find("U1 ") != std::string::npos, "the firmware version reads over GATT");

    // For the record, not checked: how long one exchange takes here (root
    // GetFeature(0x0003), uncached). TCG in one virtual CPU: a figure for
    // comparing transports, not for a real radio.
    constexpr int kExchanges = 20;
    const std::vector<devio::Byte> request{0x10, 0xFF, 0x00, 0x0A, 0x00, 0x03, 0x00};
    std::vector<double> millis;
    for (int i = 0; i < kExchanges; ++i) {
        std::vector<devio::Byte> reply;
        const auto started = Clock::now();
        if (!device->sendSynchronousCommand(request, reply, 0, {})) break;
        millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    }
    if (!check(millis.size() == kExchanges, "twenty more exchanges are answered")) return;
    std::sort(millis.begin(), millis.end());
    std::printf("     one exchange over GATT (%s): median %.1f ms, fastest %.1f ms, slowest %.1f ms\n", form,
                millis[kExchanges / 2], millis.front(), millis.back());
}

// Notifications: switched on by the first write, off while GATT writes are
// blocked (configuration item 6), on again with the first write after. A
// configuration change builds the bus chain anew: the device is taken from
// the library again each time.
void checkNotifications(Library& library, const std::string& ioUuid) {
    const std::string log = "/tmp/peripheral.log";
    const auto count = [&](const char* what) { return occurrences(fileText(log), what + ioUuid); };
    check(count("notify on ") == 1, "notifications were switched on once");
    const auto gattDevice = [&] {
        std::shared_ptr<devio::Device> device;
        library.within(20s, [&] {
            device = std::dynamic_pointer_cast<devio::Device>(library.onBus(devio::kBusTypeGatt));
            return device != nullptr;
        });
        return device;
    };
    library.facade().config_set(devio::kConfigGattBlocked, true);
    const auto blocked = gattDevice();
    check(blocked && blocked->read_fwinfo(false).empty(), "a GATT write while GATT is blocked gets no answer");
    check(library.within(10s, [&] { return count("notify off ") == 1; }),
          "notifications are switched off while GATT is blocked");
    library.facade().config_set(devio::kConfigGattBlocked, false);
    const auto unblocked = gattDevice();
    check(unblocked && !unblocked->read_fwinfo(false).empty(), "unblocked, the mouse answers again");
    check(count("notify on ") == 2, "with notifications switched on again");
}

// The HID-over-GATT node bluetoothd made for the mouse.
void checkHogpNode(devio::IHidHost& host, devio::BluetoothAddress address) {
    std::string node;
    within(20s, [&] {
        for (const auto& n : host.enumerate().nodes) {
            if (n.path.find("/0005:1209:") != std::string::npos) node = n.path;
        }
        return !node.empty();
    });
    if (!check(!node.empty(), "bluetoothd made a hidraw node on the Bluetooth bus for the mouse")) return;
    const auto link = host.bluetooth()->deviceForHidPath(node);
    check(link.has_value(), "the node belongs to a Bluetooth device");
    check(link && link->address == address, "with the peripheral's address");
    check(link && link->lowEnergy, "as a Low Energy device");
    check(link && link->radio == kHostRadio, "on this host's radio");
}

// One exchange at the GATT handle (root GetFeature(0x0003) written without
// response, the answer notified), twenty times: through the sockets BlueZ
// hands out, then with a D-Bus message each. Figures for the record, not
// checked (TCG in one virtual CPU; compare them, do not read them as a
// radio's). The library must not hold the service meanwhile: BlueZ hands out
// a notification socket only while nobody else is notified.
void measureTransports(const std::string& service) {
    for (const bool acquiring : {true, false}) {
        const char* way = acquiring ? "sockets" : "D-Bus";
        const auto gatt = devio::BluezGattHost::create();
        if (!check(gatt != nullptr, "a GATT host of its own for the figures")) return;
        gatt->setAcquiring(acquiring);
        const auto opened = gatt->open(service);
        if (!check(opened.ok(), std::string("the service opens (") + way + ")")) return;
        devio::IGattHandle& handle = **opened.value;
        const auto services = handle.services();
        if (!check(services.ok() && services.value->size() == 1u, "with its one service")) return;
        const auto characteristics = handle.characteristics(services.value->front());
        if (!check(characteristics.ok() && characteristics.value->size() == 1u, "with its one characteristic")) return;
        const devio::GattCharacteristicRecord io = characteristics.value->front();
        const auto descriptors = handle.descriptors(io);
        if (!check(descriptors.ok() && !descriptors.value->empty(), "and its client configuration")) return;
        std::mutex mutex;
        std::condition_variable answered;
        int answers = 0;
        const auto registration = handle.registerValueChanged(io, [&](const devio::GattValueEvent&) {
            std::lock_guard lock(mutex);
            ++answers;
            answered.notify_all();
        });
        check(registration.ok() && handle.setNotifications(descriptors.value->back(), true).ok(),
              std::string("notifications on (") + way + ")");
        check(bluezFlag(io.id, "org.bluez.GattCharacteristic1", "NotifyAcquired") == acquiring,
              acquiring ? "BlueZ handed out the notification socket" : "BlueZ notifies by D-Bus");
        std::vector<double> millis;
        for (int i = 0; i < 20; ++i) {
            const auto started = Clock::now();
            if (!handle.write(io, {0x00, 0x0A, 0x00, 0x03}, devio::GattWriteKind::WithoutResponse).ok()) break;
            std::unique_lock lock(mutex);
            if (!answered.wait_for(lock, 5s, [&] { return answers > i; })) break;
            millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        }
        handle.close();
        if (!check(millis.size() == 20u, std::string("twenty exchanges answered (") + way + ")")) continue;
        std::sort(millis.begin(), millis.end());
        std::printf("     one exchange at the GATT handle, %s: median %.1f ms, fastest %.1f ms, slowest %.1f ms\n", way,
                    millis[10], millis.front(), millis.back());
    }
}

}  // namespace

int main() {
    const auto host = devio::LinuxHidHost::create(devio::kVendorId);
    const auto bluetooth = host->bluetooth();
    Library library(host);
    library.start();

    // ---- bluetoothd not running yet ----
    check(bluetooth->radios().empty(), "no radio while bluetoothd is not running");
    check(step("start-bluetoothd").has_value(), "bluetoothd starts");
    check(library.within(20s, [&] { return bluetooth->radios().size() == 2; }), "both radios are found once it runs");

    // ---- the mouse, fixed-length characteristic ----
    ServiceWatch watch(host->gattHost());
    check(watch.watching(), "the GATT host watches for the maker's service");
    const auto address = startPeripheral("fixed");
    if (!check(address.has_value(), "the peripheral is registered and advertising")) return tally.summary() ? 0 : 1;
    const auto mouse = parseAddress(*address);
    const std::string key = devio::BluetoothMicrosoftBus::address_text(*mouse);
    check(step("connect " + *address).has_value(), "this host pairs with the mouse and connects");
    const auto arrival = watch.waitFor(0, 30s);
    check(arrival && arrival->arrived, "the GATT host announces the mouse's service");
    check(arrival && arrival->resolvedThen, "... once BlueZ has resolved the device's services");
    checkTavroOverGatt(library, "fixed");
    checkNotifications(library, devio::kGattIoFixedUuid);
    checkHogpNode(*host, *mouse);
    check(library.within(20s, [&] {
        return fileText(std::string(kDataFolder) + "paired.xml").find(key) != std::string::npos;
    }), "the pairing bus records the mouse in paired.xml as " + key);

    check(step("disconnect " + *address).has_value(), "the mouse disconnects");
    const auto removal = watch.waitFor(1, 20s);
    check(removal && !removal->arrived && arrival && removal->path == arrival->path,
          "the GATT host announces the service's removal");
    check(library.within(20s, [&] { return library.onBus(devio::kBusTypeGatt) == nullptr; }),
          "the device manager drops the GATT device");

    // ---- the library restarts ----
    library.stop();
    library.start();
    const auto remembered = [&] { return library.at(key); };
    check(library.within(20s, [&] { return remembered() != nullptr; }), "after a restart the paired mouse is listed");
    check(remembered() && !remembered()->connected(), "... as not connected");

    // ---- bluetoothd restarts under us, the mouse away ----
    check(step("stop-peripheral").has_value(), "the mouse is switched off");
    check(step("stop-bluetoothd").has_value(), "bluetoothd stops");
    check(library.within(20s, [&] { return bluetooth->radios().empty(); }), "its radios go with it");
    check(library.within(20s, [&] { return remembered() == nullptr; }), "and the remembered mouse with its radio");
    check(step("start-bluetoothd").has_value(), "bluetoothd starts again");
    check(library.within(20s, [&] { return bluetooth->radios().size() == 2; }), "the radios are found again");
    check(library.within(20s, [&] { return remembered() != nullptr; }), "and the remembered mouse");

    // ---- unpaired, the mouse is forgotten ----
    check(step("unpair " + *address).has_value(), "the pairing is removed");
    check(library.within(20s, [&] { return remembered() == nullptr; }), "the mouse is no longer listed");
    check(library.within(20s, [&] {
        return fileText(std::string(kDataFolder) + "paired.xml").find(key) == std::string::npos;
    }), "nor kept in paired.xml");

    // ---- the mouse again, variable-length characteristic ----
    const std::size_t seen = watch.size();
    check(startPeripheral("variable").has_value(), "the peripheral comes back with the variable-length form");
    check(step("connect " + *address).has_value(), "pairs and connects again");
    const auto again = watch.arrivalFrom(seen, 30s);
    check(again.has_value(), "its service is announced again");
    check(again && again->resolvedThen, "... once resolved");
    checkTavroOverGatt(library, "variable");

    library.stop();
    if (again) measureTransports(again->path);
    return tally.summary() ? 0 : 1;
}
