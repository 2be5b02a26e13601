#!/bin/sh
# Inside the test VM (in the host's root, with bluez laid over it): a system
# bus, two virtual Low Energy controllers, and e2e_bluez_check, which starts
# bluetoothd itself (the library must notice it coming) and drives the
# emulated mouse through bluez-step.sh.
. ./lib.sh
user_environment
started=$(now)
mkdir -p /run/dbus /var/lib/bluetooth /tmp/devio-data
dbus-daemon --system --fork --nopidfile 2>/dev/null || { echo "FAIL no system bus"; exit 1; }
# LE only: with dual-mode controllers a connection tries BR/EDR first.
btvirt -L -l2 >/tmp/btvirt.log 2>&1 &
wait_for_controllers() { [ -e /sys/class/bluetooth/hci0 ] && [ -e /sys/class/bluetooth/hci1 ]; }
n=100; while ! wait_for_controllers && [ $n -gt 0 ]; do sleep 0.1; n=$((n - 1)); done
check "btvirt made two controllers" wait_for_controllers

# What BlueZ announced, for a failure's record.
python3 -u ./bluez-peer.py watch >/tmp/bluez-signals.log 2>&1 &

# The library's own log (xLog, level 2, to a file) for a failure's record.
key=$HOME/.config/brisvale/settings/software/brisvale/xlog/devio/e2e_bluez_check
mkdir -p "$key" && python3 - "$key/#values" <<'PY'
import sys, zlib
body = 'brisvale-settings 1\nd "logginglevel" 2\nd "loggingoutput" 4\n'
open(sys.argv[1], 'w').write(body + 'end 2 %08x\n' % zlib.crc32(body.encode()))
PY
./e2e_bluez_check
rc=$?
check "the library's checks against bluetoothd (got $rc)" equals "$rc" 0
echo "run took $(since "$started") s"
if [ "$fail" -ne 0 ]; then
  echo "---- bluetoothd"; tail -n 60 /tmp/bluetoothd.log
  echo "---- peripheral"; tail -n 40 /tmp/peripheral.log
  echo "---- btvirt"; tail -n 10 /tmp/btvirt.log
  echo "---- BlueZ signals"; grep -v "/org/bluez/hci0" /tmp/bluez-signals.log | tail -n 80
  echo "---- library (GATT, pairing, radios)"
  cat /tmp/xlog_brisvale/*.dblog 2>/dev/null | cut -f 3,7- |
    grep -E "GattDevice::(open|close|write)|GattBus::processDeviceChange|PairingBus::|onRadio|BluetoothMicrosoftBus::(on|radio)" |
    grep -v "enter$\|refresh" | tail -n 150
fi
summary
