#pragma once
// GattRig over BlueZ as python3-dbusmock serves it on a private dbus-daemon
// (the template tests/devio/platform/linux/data/bluez_gatt_mouse.py), reached
// through the BlueZ GATT host. make() is null when dbus-daemon or dbusmock is
// not installed.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devio/platform/linux/BluezGattHost.h"
#include "devio/platform/linux/DbusConnection.h"
#include "sim/SimHost.h"
#include "tests/support/Eventually.h"
#include "tests/support/GattRig.h"
#include "tests/support/PrivateDbus.h"

namespace devio::test {

// A HID host with no HID devices whose GATT client is the one given.
class GattOnlyHost : public sim::SimHost {
public:
    // Passes SimHost a scenario emptied of devices, so gattHost() is the only source of devices
    // this host offers.
    explicit GattOnlyHost(std::shared_ptr<IGattHost> gatt) : sim::SimHost(no_devices()), gatt_(std::move(gatt)) {}
    std::shared_ptr<IGattHost> gattHost() override { return gatt_; }

private:
    static sim::Scenario no_devices() {
        sim::Scenario scenario;
        // Removes whatever devices a default-built Scenario holds.
        scenario.devices.clear();
        return scenario;
    }
    std::shared_ptr<IGattHost> gatt_;
};

class BluezMockRig : public GattRig {
public:
    static constexpr const char* kPython = "/usr/bin/python3";
    static constexpr const char* kDbusmock = "/usr/lib/python3/dist-packages/dbusmock";
    static constexpr const char* kControl = "org.r88.test.GattMock";

    // Returns null without spawning anything when the python interpreter or the dbusmock package
    // is missing, and also when the private bus is unavailable. In that last case the constructor
    // has already returned early, leaving the control connection, the GATT host and the host null.
    static std::unique_ptr<BluezMockRig> make(const std::string& template_path) {
        if (!std::filesystem::exists(kPython) || !std::filesystem::exists(kDbusmock)) return nullptr;
        auto rig = std::unique_ptr<BluezMockRig>(new BluezMockRig(template_path));
        if (!rig->bus_.available()) return nullptr;
        return rig;
    }

    const char* name() const override { return "bluez"; }
    std::shared_ptr<IHidHost> host() override { return host_; }

    std::string plug_mouse(sim::GattIo io) override { return plug("AddGattMouse", io); }
    // A mouse whose characteristic also hands out sockets (AcquireNotify, AcquireWrite).
    std::string plug_acquiring_mouse(sim::GattIo io) { return plug("AddAcquiringGattMouse", io); }
    // A mouse whose services BlueZ is still discovering, until resolve().
    std::string plug_unresolved_mouse(sim::GattIo io) { return plug("AddUnresolvedGattMouse", io); }
    // The device's ServicesResolved: true when discovery is done, false when
    // a bonded device has gone away (BlueZ keeps its services listed).
    void resolve(const std::string& path, bool resolved = true) {
        // operator[] on an unknown path inserts it and yields an empty string, which is then sent
        // as the object argument.
        const std::string object = objects_[path];
        // Sends the signature "ob": the original-case object path, then the boolean as 1 or 0.
        const auto reply = control_->call(BluezGattHost::kService, "/", kControl, "SetServicesResolved",
                                          [&](sd_bus_message* m) {
                                              return sd_bus_message_append(m, "ob", object.c_str(), resolved ? 1 : 0);
                                          });
        EXPECT_TRUE(reply.ok()) << reply.error;
    }

    std::string plug(const char* method, sim::GattIo io) {
        // mice_ is pre-incremented, so the first mouse gets C0:FF:EE:00:00:01 and the second
        // C0:FF:EE:00:00:02.
        const std::string address = "C0:FF:EE:00:00:0" + std::to_string(++mice_);
        auto reply = control_->call(BluezGattHost::kService, "/", kControl, method, [&](sd_bus_message* m) {
            // Sends the signature "ss": the address, then "fixed" for GattIo::Fixed and "variable"
            // for any other value.
            return sd_bus_message_append(m, "ss", address.c_str(), io == sim::GattIo::Fixed ? "fixed" : "variable");
        });
        EXPECT_TRUE(reply.ok()) << reply.error;
        const char* path = nullptr;
        // Returns an empty path when the call failed or the reply holds no object path. A failed
        // call has already been recorded by the EXPECT above.
        if (!reply.ok() || sd_bus_message_read_basic(reply.message.get(), 'o', &path) < 0) return {};
        std::string lower(path);
        // Each char is cast to unsigned char before tolower, because tolower is undefined for
        // negative values other than EOF.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Maps the lower-case form handed to the test back to the exact object path the mock uses.
        objects_[lower] = path;
        return lower;
    }
    void unplug(const std::string& path) override { control("RemoveGattMouse", path); }
    // Reads the reply as an array of byte arrays, turning each inner "ay" into one vector in
    // order. The loop ends when read_array stops returning a positive count at the container's
    // end. A failed call or an unexpected signature yields an empty list.
    std::vector<std::vector<std::uint8_t>> written(const std::string& path) override {
        std::vector<std::vector<std::uint8_t>> out;
        auto reply = control("GetWritten", path);
        if (!reply.ok() || sd_bus_message_enter_container(reply.message.get(), 'a', "ay") < 0) return out;
        const void* data = nullptr;
        std::size_t size = 0;
        while (sd_bus_message_read_array(reply.message.get(), 'y', &data, &size) > 0) {
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            out.emplace_back(bytes, bytes + size);
        }
        return out;
    }
    std::vector<bool> with_response(const std::string& path) override {
        std::vector<bool> out;
        // Maps each write to true only for "request"; "command" and "acquired" both give false.
        for (const auto& type : write_types(path)) out.push_back(type == "request");
        return out;
    }
    // How each write came: "request", "command" (WriteValue) or "acquired" (the socket).
    std::vector<std::string> write_types(const std::string& path) {
        std::vector<std::string> out;
        auto reply = control("GetWriteTypes", path);
        // Reads an array of strings, one per write and in write order. A failed call or a wrong
        // signature gives an empty list.
        if (!reply.ok() || sd_bus_message_enter_container(reply.message.get(), 'a', "s") < 0) return out;
        const char* type = nullptr;
        while (sd_bus_message_read_basic(reply.message.get(), 's', &type) > 0) out.emplace_back(type);
        return out;
    }
    bool notifying(const std::string& path) override {
        auto reply = control("IsNotifying", path);
        int on = 0;
        // The 'b' value is read into an int. The result is true only if the call succeeded, the
        // read succeeded and the value is nonzero.
        return reply.ok() && sd_bus_message_read_basic(reply.message.get(), 'b', &on) >= 0 && on != 0;
    }
    void fail_writes(const std::string& path) override { control("FailWrites", path); }

    // BlueZ ends at once, as a crash would.
    void kill_bluez() { bus_.kill(mock_); }

private:
    // Without a private bus the constructor returns early and every member stays empty; make()
    // then discards the rig.
    explicit BluezMockRig(const std::string& template_path) {
        if (!bus_.available()) return;
        // dbusmock is started with --system and the given template. mock_ keeps the pid for
        // kill_bluez.
        mock_ = bus_.spawn({kPython, "-m", "dbusmock", "--system", "--template", template_path});
        std::string error;
        // This control connection is separate from the one BluezGattHost::create opens on the same
        // address.
        control_ = DbusConnection::openAddress(bus_.address(), error);
        EXPECT_NE(control_, nullptr) << error;
        if (!control_) return;
        // The mock is up once it answers as BlueZ's object manager.
        EXPECT_TRUE(eventually([&] {
            return control_->call(BluezGattHost::kService, "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects")
                .ok();
        })) << "dbusmock did not come up";
        gatt_ = BluezGattHost::create(bus_.address());
        EXPECT_NE(gatt_, nullptr);
        host_ = std::make_shared<GattOnlyHost>(gatt_);
    }

    // Every mouse query sends exactly one argument: the original-case object path looked up from
    // the lower-case one.
    DbusConnection::Reply control(const char* member, const std::string& path) {
        const std::string object = objects_[path];
        return control_->call(BluezGattHost::kService, "/", kControl, member,
                              [&](sd_bus_message* m) { return sd_bus_message_append(m, "o", object.c_str()); });
    }

    PrivateDbus bus_;
    // Holds -1 until spawn returns the mock's pid.
    pid_t mock_ = -1;
    std::unique_ptr<DbusConnection> control_;
    std::shared_ptr<BluezGattHost> gatt_;
    std::shared_ptr<GattOnlyHost> host_;
    std::map<std::string, std::string> objects_;  // lower-case path -> object path
    // Counts plug calls for building addresses; unplug never lowers it, so no address is handed
    // out twice within one rig.
    int mice_ = 0;
};

}  // namespace devio::test
