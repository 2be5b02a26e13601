#!/usr/bin/python3
# Both ends of a Bluetooth Low Energy link in the test VM, through BlueZ's
# own D-Bus API (python3-dbus, python3-gi):
#
#   bluez-peer.py peripheral ADAPTER FORM BRIDGE READY_FILE
#       registers on ADAPTER (e.g. hci0) the maker's GATT service with its
#       input/output characteristic in FORM (fixed or variable), answered by
#       the simulated mouse (BRIDGE --gatt FORM, see GattStdioDevice.h), and
#       a HID-over-GATT service whose report map is the mouse's vendor
#       collections; advertises them; writes "ready <address>" to READY_FILE.
#       Runs until killed. Notification switches are logged as
#       "notify on"/"notify off" on standard output.
#   bluez-peer.py connect ADAPTER ADDRESS     discovers, pairs and connects
#   bluez-peer.py disconnect ADAPTER ADDRESS
#   bluez-peer.py unpair ADAPTER ADDRESS    both ends forget the pairing
#   bluez-peer.py watch     prints BlueZ's object and device-state signals,
#                           one line each, for a failure's record
import os
import subprocess
import sys
import threading
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BLUEZ = "org.bluez"
OM = "org.freedesktop.DBus.ObjectManager"
PROPS = "org.freedesktop.DBus.Properties"
GATT_SERVICE = "org.bluez.GattService1"
GATT_CHRC = "org.bluez.GattCharacteristic1"
GATT_DESC = "org.bluez.GattDescriptor1"

# The maker's service and characteristics (the library's configuration).
TAVRO_SERVICE = "5f2c8e41-93ab-4d67-b0c5-3e7a19d41209"
TAVRO_IO = {"fixed": "00010000-0000-1000-8000-6c3a9e5f1209",
            "variable": "00010001-0000-1000-8000-6c3a9e5f1209"}


def uuid16(n):
    return "0000%04x-0000-1000-8000-00805f9b34fb" % n


def say(text):
    print(text, flush=True)


class Failed(dbus.DBusException):
    _dbus_error_name = "org.bluez.Error.Failed"


class Characteristic(dbus.service.Object):
    def __init__(self, bus, path, service, uuid, flags, value=b"", on_write=None):
        super().__init__(bus, path)
        self.path, self.service, self.uuid, self.flags = path, service, uuid, flags
        self.value = bytes(value)
        self.on_write = on_write
        self.notifying = False
        self.descriptors = []

    def properties(self):
        return {GATT_CHRC: {
            "Service": dbus.ObjectPath(self.service),
            "UUID": self.uuid,
            "Flags": dbus.Array(self.flags, signature="s"),
            "Descriptors": dbus.Array([dbus.ObjectPath(d.path) for d in self.descriptors], signature="o"),
        }}

    @dbus.service.method(GATT_CHRC, in_signature="a{sv}", out_signature="ay")
    def ReadValue(self, options):
        return dbus.Array(self.value, signature="y")

    @dbus.service.method(GATT_CHRC, in_signature="aya{sv}")
    def WriteValue(self, value, options):
        if self.on_write:
            self.on_write(bytes(value))

    @dbus.service.method(GATT_CHRC)
    def StartNotify(self):
        self.notifying = True
        say("notify on " + self.uuid)

    @dbus.service.method(GATT_CHRC)
    def StopNotify(self):
        self.notifying = False
        say("notify off " + self.uuid)

    def notify(self, value):
        if not self.notifying:
            return
        self.PropertiesChanged(GATT_CHRC, {"Value": dbus.Array(value, signature="y")}, [])

    @dbus.service.signal(PROPS, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass


class Descriptor(dbus.service.Object):
    def __init__(self, bus, path, chrc, uuid, value):
        super().__init__(bus, path)
        self.path, self.chrc, self.uuid, self.value = path, chrc, uuid, bytes(value)

    def properties(self):
        return {GATT_DESC: {"Characteristic": dbus.ObjectPath(self.chrc), "UUID": self.uuid,
                            "Flags": dbus.Array(["read"], signature="s")}}

    @dbus.service.method(GATT_DESC, in_signature="a{sv}", out_signature="ay")
    def ReadValue(self, options):
        return dbus.Array(self.value, signature="y")


class Service(dbus.service.Object):
    def __init__(self, bus, path, uuid):
        super().__init__(bus, path)
        self.path, self.uuid, self.chrcs = path, uuid, []

    def properties(self):
        return {GATT_SERVICE: {"UUID": self.uuid, "Primary": True}}

    def add(self, uuid, flags, value=b"", on_write=None):
        c = Characteristic(self.connection, "%s/char%d" % (self.path, len(self.chrcs)), self.path, uuid, flags,
                           value, on_write)
        self.chrcs.append(c)
        return c


class Application(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/r88")
        self.services = []

    @dbus.service.method(OM, out_signature="a{oa{sa{sv}}}")
    def GetManagedObjects(self):
        out = {}
        for s in self.services:
            out[dbus.ObjectPath(s.path)] = s.properties()
            for c in s.chrcs:
                out[dbus.ObjectPath(c.path)] = c.properties()
                for d in c.descriptors:
                    out[dbus.ObjectPath(d.path)] = d.properties()
        return out


class Advertisement(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/r88/advertisement")

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"Type": "peripheral", "ServiceUUIDs": dbus.Array(["1812"], signature="s"),
                "Appearance": dbus.UInt16(0x03C2), "LocalName": "R88 VANTA"}

    @dbus.service.method("org.bluez.LEAdvertisement1")
    def Release(self):
        pass


class Agent(dbus.service.Object):
    """Just Works: confirms everything (the VM's two controllers only)."""

    @dbus.service.method("org.bluez.Agent1")
    def Release(self):
        pass

    @dbus.service.method("org.bluez.Agent1", in_signature="o")
    def RequestAuthorization(self, device):
        pass

    @dbus.service.method("org.bluez.Agent1", in_signature="os")
    def AuthorizeService(self, device, uuid):
        pass

    @dbus.service.method("org.bluez.Agent1", in_signature="ou")
    def RequestConfirmation(self, device, passkey):
        pass

    @dbus.service.method("org.bluez.Agent1")
    def Cancel(self):
        pass


def adapter_path(name):
    return "/org/bluez/" + name


def power_on(bus, name):
    props = dbus.Interface(bus.get_object(BLUEZ, adapter_path(name)), PROPS)
    props.Set("org.bluez.Adapter1", "Powered", dbus.Boolean(True))
    props.Set("org.bluez.Adapter1", "Pairable", dbus.Boolean(True))
    return str(props.Get("org.bluez.Adapter1", "Address"))


def report_map_services(bus, app, descriptor):
    """HID over GATT: the mouse's report map, its two vendor reports each way."""
    hid = Service(bus, "/r88/service1", uuid16(0x1812))
    hid.add(uuid16(0x2A4A), ["read"], b"\x11\x01\x00\x02")  # HID information: 1.11, normally connectable
    hid.add(uuid16(0x2A4B), ["read"], descriptor)
    hid.add(uuid16(0x2A4C), ["write-without-response"])
    hid.add(uuid16(0x2A4E), ["read", "write-without-response"], b"\x01")
    for report_id, size in ((0x10, 6), (0x11, 19)):
        for kind, flags in ((1, ["read", "notify"]), (2, ["read", "write", "write-without-response"])):
            c = hid.add(uuid16(0x2A4D), flags, bytes(size))
            c.descriptors.append(Descriptor(bus, c.path + "/desc0", c.path, uuid16(0x2908), bytes([report_id, kind])))
    app.services.append(hid)


def peripheral(adapter, form, bridge_path, ready_file):
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    bridge = subprocess.Popen([bridge_path, "--gatt", form, "--seconds", "3600"], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, bufsize=0)
    first = bridge.stdout.readline().decode().split()
    if len(first) != 4 or first[0] != "plugged":
        say("the bridge did not plug the mouse in: %r" % first)
        return 1
    descriptor = bytes.fromhex(first[3])

    app = Application(bus)
    tavro = Service(bus, "/r88/service0", TAVRO_SERVICE)

    def to_bridge(value):
        bridge.stdin.write(("write %s\n" % value.hex()).encode())

    io = tavro.add(TAVRO_IO[form], ["write", "write-without-response", "notify"], on_write=to_bridge)
    app.services.append(tavro)
    report_map_services(bus, app, descriptor)

    def from_bridge():
        for line in bridge.stdout:
            words = line.decode().split()
            if len(words) == 2 and words[0] == "notify":
                value = bytes.fromhex(words[1])
                GLib.idle_add(lambda v=value: io.notify(v) and False)
    threading.Thread(target=from_bridge, daemon=True).start()

    agent = Agent(bus, "/r88/agent")
    advertisement = Advertisement(bus)
    loop = GLib.MainLoop()
    outcome = {}
    path = adapter_path(adapter)

    def failed(what):
        return lambda error: (outcome.setdefault("error", "%s: %s" % (what, error)), loop.quit())

    def register():
        """With BlueZ, and again whenever BlueZ comes back, as a device's own stack would."""
        address = power_on(bus, adapter)
        agents = dbus.Interface(bus.get_object(BLUEZ, "/org/bluez"), "org.bluez.AgentManager1")
        agents.RegisterAgent(agent, "NoInputNoOutput")
        agents.RequestDefaultAgent(agent)
        gatt = dbus.Interface(bus.get_object(BLUEZ, path), "org.bluez.GattManager1")
        advertising = dbus.Interface(bus.get_object(BLUEZ, path), "org.bluez.LEAdvertisingManager1")

        def registered():
            advertising.RegisterAdvertisement(advertisement, {}, reply_handler=lambda: advertised(address),
                                              error_handler=failed("RegisterAdvertisement"))

        gatt.RegisterApplication(app, {}, reply_handler=registered, error_handler=failed("RegisterApplication"))

    def advertised(address):
        with open(ready_file + ".part", "w") as f:
            f.write("ready %s\n" % address)
        os.rename(ready_file + ".part", ready_file)
        say("ready " + address)

    def bluez_changed(name, old, new):
        if name == BLUEZ and new:
            say("BlueZ is back: registering again")
            GLib.idle_add(lambda: register() and False)

    bus.add_signal_receiver(bluez_changed, "NameOwnerChanged", "org.freedesktop.DBus", "org.freedesktop.DBus")
    register()
    loop.run()
    say(outcome.get("error", "ended"))
    return 1


def find_device(bus, adapter, address, seconds):
    path = "%s/dev_%s" % (adapter_path(adapter), address.replace(":", "_").upper())
    manager = dbus.Interface(bus.get_object(BLUEZ, "/"), OM)
    deadline = time.monotonic() + seconds
    while True:
        if dbus.ObjectPath(path) in manager.GetManagedObjects():
            return path
        if time.monotonic() > deadline:
            return None
        time.sleep(0.1)


def connect(adapter, address):
    bus = dbus.SystemBus()
    power_on(bus, adapter)
    # Pairing is confirmed by the default agent the peripheral registered
    # (one bluetoothd serves both controllers).
    device = find_device(bus, adapter, address, 0)
    if device is None:
        found = dbus.Interface(bus.get_object(BLUEZ, adapter_path(adapter)), "org.bluez.Adapter1")
        found.SetDiscoveryFilter({"Transport": "le"})
        found.StartDiscovery()
        device = find_device(bus, adapter, address, 15)
        found.StopDiscovery()
    if device is None:
        say("%s not found from %s" % (address, adapter))
        return 1
    props = dbus.Interface(bus.get_object(BLUEZ, device), PROPS)
    api = dbus.Interface(bus.get_object(BLUEZ, device), "org.bluez.Device1")
    if not props.Get("org.bluez.Device1", "Paired"):
        api.Pair(timeout=30)
    props.Set("org.bluez.Device1", "Trusted", dbus.Boolean(True))
    if not props.Get("org.bluez.Device1", "Connected"):
        api.Connect(timeout=30)
    say("connected " + device)
    return 0


def disconnect(adapter, address):
    bus = dbus.SystemBus()
    device = find_device(bus, adapter, address, 0)
    if device is None:
        say("%s unknown to %s" % (address, adapter))
        return 1
    props = dbus.Interface(bus.get_object(BLUEZ, device), PROPS)
    if props.Get("org.bluez.Device1", "Connected"):
        dbus.Interface(bus.get_object(BLUEZ, device), "org.bluez.Device1").Disconnect(timeout=30)
    say("disconnected " + device)
    return 0


def unpair(adapter, address):
    bus = dbus.SystemBus()
    manager = dbus.Interface(bus.get_object(BLUEZ, "/"), OM)
    device = find_device(bus, adapter, address, 0)
    if device is not None:
        dbus.Interface(bus.get_object(BLUEZ, adapter_path(adapter)), "org.bluez.Adapter1").RemoveDevice(device)
    # The other end keeps a pairing too: every device known to another adapter.
    for path, interfaces in manager.GetManagedObjects().items():
        if "org.bluez.Device1" in interfaces and not path.startswith(adapter_path(adapter) + "/"):
            other = str(interfaces["org.bluez.Device1"]["Adapter"])
            dbus.Interface(bus.get_object(BLUEZ, other), "org.bluez.Adapter1").RemoveDevice(path)
    say("unpaired " + address)
    return 0


def watch():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    start = time.monotonic()
    shown = ("Connected", "ServicesResolved", "Paired", "Powered", "Notifying")

    def line(text):
        say("%7.2f %s" % (time.monotonic() - start, text))

    def added(path, interfaces):
        line("added   %s %s" % (path, " ".join(str(i).replace("org.bluez.", "") for i in interfaces)))

    def removed(path, interfaces):
        line("removed %s %s" % (path, " ".join(str(i).replace("org.bluez.", "") for i in interfaces)))

    def changed(interface, values, invalidated, path=None):
        picked = ["%s=%s" % (k, bool(v)) for k, v in values.items() if k in shown]
        if picked:
            line("changed %s %s" % (path, " ".join(picked)))

    def owner(name, old, new):
        if name == BLUEZ:
            line("org.bluez %s" % ("started" if new else "stopped"))

    # No sender given: BlueZ may not run yet, and comes back under another name.
    bus.add_signal_receiver(added, "InterfacesAdded", OM)
    bus.add_signal_receiver(removed, "InterfacesRemoved", OM)
    bus.add_signal_receiver(changed, "PropertiesChanged", PROPS, path_keyword="path")
    bus.add_signal_receiver(owner, "NameOwnerChanged", "org.freedesktop.DBus", "org.freedesktop.DBus")
    GLib.MainLoop().run()


def main(argv):
    try:
        if len(argv) == 6 and argv[1] == "peripheral":
            return peripheral(*argv[2:])
        if len(argv) == 4 and argv[1] == "connect":
            return connect(argv[2], argv[3])
        if len(argv) == 4 and argv[1] == "disconnect":
            return disconnect(argv[2], argv[3])
        if len(argv) == 4 and argv[1] == "unpair":
            return unpair(argv[2], argv[3])
        if len(argv) == 2 and argv[1] == "watch":
            return watch()
    except dbus.DBusException as error:
        say("%s: %s" % (argv[1], error))
        return 1
    say("usage: bluez-peer.py peripheral ADAPTER FORM BRIDGE READY_FILE | connect|disconnect ADAPTER ADDRESS")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
