#!/bin/sh
# One step of the Bluetooth VM test, run by e2e_bluez_check. Prints what
# happened; the last line is the step's answer. Exit 0 when it worked.
#   start-bluetoothd | stop-bluetoothd
#   peripheral fixed|variable   (re)starts the emulated mouse on hci0: "ready <address>"
#   stop-peripheral
#   connect ADDRESS | disconnect ADDRESS | unpair ADDRESS   from hci1, this host's radio
. ./lib.sh

# wait_until SECONDS COMMAND...: polls every tenth of a second.
wait_until() {
  limit=$(( $1 * 10 )); shift
  while ! "$@"; do
    limit=$((limit - 1)); [ "$limit" -gt 0 ] || return 1
    sleep 0.1
  done
}
owned() { dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
          string:org.bluez 2>/dev/null | grep -q "boolean true"; }
not_owned() { ! owned; }
gone() { ! kill -0 "$1" 2>/dev/null; }

case "$1" in
  start-bluetoothd)
    /usr/libexec/bluetooth/bluetoothd -n -d -f ./bluez-main.conf >>/tmp/bluetoothd.log 2>&1 &
    echo $! >/tmp/bluetoothd.pid
    wait_until 20 owned || { echo "bluetoothd did not take its name"; exit 1; }
    echo "bluetoothd $(cat /tmp/bluetoothd.pid)"
    ;;
  stop-bluetoothd)
    pid=$(cat /tmp/bluetoothd.pid) && kill "$pid" && wait_until 20 gone "$pid" && wait_until 20 not_owned ||
      { echo "bluetoothd did not stop"; exit 1; }
    echo "stopped"
    ;;
  stop-peripheral|peripheral)
    if [ -f /tmp/peripheral.pid ]; then
      old=$(cat /tmp/peripheral.pid); kill "$old" 2>/dev/null; wait_until 10 gone "$old"
      rm -f /tmp/peripheral.pid
    fi
    [ "$1" = peripheral ] || { echo "stopped"; exit 0; }
    rm -f /tmp/peripheral.ready
    python3 ./bluez-peer.py peripheral hci0 "$2" ./e2e_uhid_bridge /tmp/peripheral.ready \
      >>/tmp/peripheral.log 2>&1 </dev/null &
    echo $! >/tmp/peripheral.pid
    wait_until 30 test -s /tmp/peripheral.ready || { echo "no peripheral"; tail -n 20 /tmp/peripheral.log; exit 1; }
    cat /tmp/peripheral.ready
    ;;
  connect|disconnect|unpair)
    timeout 60 python3 ./bluez-peer.py "$1" hci1 "$2"
    ;;
  *)
    echo "unknown step $1"; exit 2 ;;
esac
