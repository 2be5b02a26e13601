'''BlueZ serving the maker's GATT service on mock mice, for the GATT host tests.

On top of the bluez5 template: AddGattMouse(address, "fixed"|"variable") adds
a Device1 with its modalias, a GattService1, the I/O GattCharacteristic1 and,
for the fixed form, its client configuration GattDescriptor1 (the variable
form shows none, as BlueZ may keep it to itself). A write of a Tavro 2.0 root
request is answered as a Value change while notifications are on.
AddAcquiringGattMouse adds one whose characteristic also hands out sockets
(AcquireNotify, AcquireWrite): answers then go through the notification socket.
'''

import socket

import dbus
from gi.repository import GLib

from dbusmock import mockobject
from dbusmock.templates import bluez5
from dbusmock.templates.bluez5 import *  # noqa: F401,F403 - the template's own methods come along

BUS_NAME = bluez5.BUS_NAME
MAIN_OBJ = bluez5.MAIN_OBJ
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True

CONTROL = 'org.r88.test.GattMock'
SERVICE_UUID = '5f2c8e41-93ab-4d67-b0c5-3e7a19d41209'
IO_UUID = {'fixed': '00010000-0000-1000-8000-6c3a9e5f1209',
           'variable': '00010001-0000-1000-8000-6c3a9e5f1209'}
CCCD_UUID = '00002902-0000-1000-8000-00805f9b34fb'
CHAR_IFACE = 'org.bluez.GattCharacteristic1'
FEATURES = [0x0000, 0x0001, 0x0003, 0x0005, 0x0020, 0x00C2, 0x8070, 0x8100]


def load(mock, parameters):
    bluez5.load(mock, parameters)
    mock.r88_io = {}


def tavro_reply(report):
    '''The answer of a mouse in application mode to a root request.'''
    index, function = report[2], report[3] >> 4
    if index == 0 and function == 0:
        number = report[4] << 8 | report[5]
        params = [FEATURES.index(number), 0, 0] if number in FEATURES else [0, 0, 0]
    elif index == 0 and function == 1:
        params = [4, 0, report[6]]
    else:
        return [0x10, report[1], 0xFF, index, report[3], 7, 0]
    return ([0x11, report[1], index, report[3]] + params + [0] * 16)[:20]


def on_write(char, args):
    written = char.props[CONTROL]
    if written['FailWrites']:
        raise dbus.exceptions.DBusException('write refused', name='org.bluez.Error.Failed')
    value = [int(b) for b in args[0]]
    written['Written'].append(dbus.Array([dbus.Byte(b) for b in value], signature='y'))
    written['WriteTypes'].append(dbus.String(str(args[1].get('type', 'request'))))
    io = char.r88_io
    report = ([0x11] + value if io == 'fixed' else [0x11, 0xFF] + value) + [0] * 20
    reply = tavro_reply(report[:20])
    answer = reply[1:20] if io == 'fixed' else reply[2:]
    if getattr(char, 'r88_notify_socket', None) is not None:
        char.r88_notify_socket.send(bytes(answer))
    elif char.props[CHAR_IFACE]['Notifying']:
        char.EmitSignal('org.freedesktop.DBus.Properties', 'PropertiesChanged', 'sa{sv}as', [
            CHAR_IFACE,
            dbus.Dictionary({'Value': dbus.Array([dbus.Byte(b) for b in answer], signature='y')}, signature='sv'),
            dbus.Array([], signature='s')])


def set_notifying(char, on):
    char.props[CHAR_IFACE]['Notifying'] = dbus.Boolean(on)


def socket_pair():
    ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    handed = dbus.types.UnixFd(theirs.fileno())
    theirs.close()
    return ours, handed


def acquire_notify(char):
    ours, handed = socket_pair()
    char.r88_notify_socket = ours
    set_notifying(char, True)

    def closed(fd, condition):
        char.r88_notify_socket = None
        set_notifying(char, False)
        ours.close()
        return False
    GLib.io_add_watch(ours.fileno(), GLib.IO_HUP | GLib.IO_ERR, closed)
    return (handed, dbus.UInt16(23))


def acquire_write(char):
    ours, handed = socket_pair()

    def readable(fd, condition):
        if condition & GLib.IO_IN:
            data = ours.recv(64)
            if data:
                on_write(char, [dbus.Array([dbus.Byte(b) for b in data], signature='y'), {'type': 'acquired'}])
                return True
        ours.close()
        return False
    GLib.io_add_watch(ours.fileno(), GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, readable)
    return (handed, dbus.UInt16(23))


@dbus.service.method(CONTROL, in_signature='ss', out_signature='o')
def AddGattMouse(self, address, io):
    return add_gatt_mouse(self, address, io, True)


@dbus.service.method(CONTROL, in_signature='ss', out_signature='o')
def AddAcquiringGattMouse(self, address, io):
    return add_gatt_mouse(self, address, io, True, acquiring=True)


# As BlueZ lists a device while it still discovers its services.
@dbus.service.method(CONTROL, in_signature='ss', out_signature='o')
def AddUnresolvedGattMouse(self, address, io):
    return add_gatt_mouse(self, address, io, False)


# Discovery done (True), or a bonded device gone away (False), whose
# services BlueZ keeps listed.
@dbus.service.method(CONTROL, in_signature='ob', out_signature='')
def SetServicesResolved(self, service, resolved):
    device = mockobject.objects[self.r88_io[str(service)][0]]
    device.props['org.bluez.Device1']['ServicesResolved'] = dbus.Boolean(resolved)
    device.EmitSignal('org.freedesktop.DBus.Properties', 'PropertiesChanged', 'sa{sv}as', [
        'org.bluez.Device1',
        dbus.Dictionary({'ServicesResolved': dbus.Boolean(resolved, variant_level=1)}, signature='sv'),
        dbus.Array([], signature='s')])


def add_gatt_mouse(self, address, io, resolved, acquiring=False):
    if '/org/bluez/hci0' not in mockobject.objects:
        self.AddAdapter('hci0', 'r88')
    device = '/org/bluez/hci0/dev_' + address.replace(':', '_').upper()
    service = device + '/service000a'
    char = service + '/char000c'
    desc = char + '/desc000d'
    self.AddObject(device, 'org.bluez.Device1', {
        'Address': dbus.String(address, variant_level=1),
        'Modalias': dbus.String('bluetooth:v1209p0001d0100', variant_level=1),
        'Connected': dbus.Boolean(True, variant_level=1),
        'ServicesResolved': dbus.Boolean(resolved, variant_level=1),
    }, [])
    self.AddObject(char, CHAR_IFACE, {
        'UUID': dbus.String(IO_UUID[io], variant_level=1),
        'Service': dbus.ObjectPath(service, variant_level=1),
        'Value': dbus.Array([], signature='y', variant_level=1),
        'Notifying': dbus.Boolean(False, variant_level=1),
        'Flags': dbus.Array(['read', 'write', 'write-without-response', 'notify'], signature='s', variant_level=1),
    }, [
        ('ReadValue', 'a{sv}', 'ay', 'ret = dbus.Array([], signature="y")'),
        ('WriteValue', 'aya{sv}', '', 'self.r88_write(self, args)'),
        ('StartNotify', '', '', 'self.r88_notify(self, True)'),
        ('StopNotify', '', '', 'self.r88_notify(self, False)'),
    ])
    obj = mockobject.objects[char]
    if acquiring:
        obj.AddProperties(CHAR_IFACE, {'NotifyAcquired': dbus.Boolean(False), 'WriteAcquired': dbus.Boolean(False)})
        obj.AddMethods(CHAR_IFACE, [
            ('AcquireNotify', 'a{sv}', 'hq', 'ret = self.r88_acquire_notify(self)'),
            ('AcquireWrite', 'a{sv}', 'hq', 'ret = self.r88_acquire_write(self)'),
        ])
        obj.r88_acquire_notify = acquire_notify
        obj.r88_acquire_write = acquire_write
    obj.r88_io = io
    obj.r88_write = on_write
    obj.r88_notify = set_notifying
    obj.AddProperties(CONTROL, {
        'Written': dbus.Array([], signature='ay'),
        'WriteTypes': dbus.Array([], signature='s'),
        'FailWrites': dbus.Boolean(False),
    })
    paths = [device, char]
    if io == 'fixed':
        self.AddObject(desc, 'org.bluez.GattDescriptor1', {
            'UUID': dbus.String(CCCD_UUID, variant_level=1),
            'Characteristic': dbus.ObjectPath(char, variant_level=1),
            'Value': dbus.Array([dbus.Byte(0), dbus.Byte(0)], signature='y', variant_level=1),
        }, [('ReadValue', 'a{sv}', 'ay', 'ret = dbus.Array([dbus.Byte(0), dbus.Byte(0)], signature="y")')])
        paths.append(desc)
    self.AddObject(service, 'org.bluez.GattService1', {
        'UUID': dbus.String(SERVICE_UUID, variant_level=1),
        'Device': dbus.ObjectPath(device, variant_level=1),
        'Primary': dbus.Boolean(True, variant_level=1),
        'Includes': dbus.Array([], signature='o', variant_level=1),
    }, [])
    paths.append(service)
    for path in paths:
        self.object_manager_emit_added(path)
    self.r88_io[service] = (device, char, paths)
    return dbus.ObjectPath(service)


@dbus.service.method(CONTROL, in_signature='o', out_signature='')
def RemoveGattMouse(self, service):
    device, char, paths = self.r88_io.pop(str(service))
    for path in reversed(paths):
        self.object_manager_emit_removed(path)
        self.RemoveObject(path)


@dbus.service.method(CONTROL, in_signature='o', out_signature='aay')
def GetWritten(self, service):
    return mockobject.objects[self.r88_io[str(service)][1]].props[CONTROL]['Written']


@dbus.service.method(CONTROL, in_signature='o', out_signature='as')
def GetWriteTypes(self, service):
    return mockobject.objects[self.r88_io[str(service)][1]].props[CONTROL]['WriteTypes']


@dbus.service.method(CONTROL, in_signature='o', out_signature='b')
def IsNotifying(self, service):
    return mockobject.objects[self.r88_io[str(service)][1]].props[CHAR_IFACE]['Notifying']


@dbus.service.method(CONTROL, in_signature='o', out_signature='')
def FailWrites(self, service):
    mockobject.objects[self.r88_io[str(service)][1]].props[CONTROL]['FailWrites'] = dbus.Boolean(True)
