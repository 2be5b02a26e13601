#!/bin/sh
# Inside the test VM: the simulated mouse twice on /dev/uhid, once as a
# classic Bluetooth HID device and once by USB with a serial number that
# looks like an address (so only the bus can tell them apart).
# e2e_bluetooth_node_check looks at both through the kernel's hidraw and
# uevents.
. ./lib.sh

address=a2:88:5a:00:12:09
./e2e_uhid_bridge --bluetooth "$address" --seconds 60 >/tmp/bt-bridge.log 2>&1 &
bt_bridge=$!
serial=A2:88:5A:00:12:0A
./e2e_uhid_bridge --serial "$serial" --seconds 60 >/tmp/usb-bridge.log 2>&1 &
usb_bridge=$!

timeout 50 ./e2e_bluetooth_node_check "$address"
rc=$?
check "the Bluetooth node is told from the USB one (got $rc)" equals "$rc" 0
# What the kernel itself made of the bridge, for the record and as a check
# that the node above was the one meant.
cat /sys/bus/hid/devices/0005:1209:0001.*/uevent >/tmp/bt-uevent 2>/dev/null
cat /sys/bus/hid/devices/0003:1209:0001.*/uevent >/tmp/usb-uevent 2>/dev/null
show /tmp/bt-uevent
check "the kernel has the Bluetooth device with its address as uniq" has /tmp/bt-uevent "HID_UNIQ=$address"
check "and the USB device with its serial as uniq" has /tmp/usb-uevent "HID_UNIQ=$serial"
kill "$bt_bridge" "$usb_bridge" 2>/dev/null
wait "$bt_bridge" "$usb_bridge" 2>/dev/null
[ "$fail" -eq 0 ] || { show /tmp/bt-bridge.log; show /tmp/usb-bridge.log; }
summary
