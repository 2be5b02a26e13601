#!/bin/sh
# Inside the test VM: the simulated receiver on /dev/uhid with a keyboard and
# a Tavro 1.0 device paired. devio-monitor, through the kernel's hidraw and
# the uevents, sees them arrive under the receiver, the keyboard's link drop
# and come back, and everything leave with the receiver.
. ./lib.sh
user_environment

# Line numbers: the first line matching $2 comes before the last matching $3.
before() { awk -v a="$2" -v b="$3" 'index($0, a) == 1 && !x { x = NR } index($0, b) == 1 { y = NR }
                                     END { exit !(x && y && x < y) }' "$1"; }

./e2e_uhid_bridge --scenario "devices=receiver,paired=keyboard+tavro10,link-drop-at=1500,link-back-at=3000" \
  --seconds 8 >/tmp/bridge.log 2>&1 &
bridge=$!
timeout 40 ./devio-monitor --duration 14 >/tmp/monitor.log 2>&1
rc=$?
wait "$bridge"
log=/tmp/monitor.log
check "the monitor ends by itself (got $rc)" equals "$rc" 0
check "the receiver arrives" has $log "arrival: R88 Receiver (product 0x0010)"
check "the keyboard is listed under it" has $log "  arrival: R88 VANTA Keyb (product 0x4003, device 1 of R88 Receiver)"
check "the 1.0 device is listed under it" has $log "  arrival: Tavro 1.0 Keyb (product 0x4002, device 2 of R88 Receiver)"
check "the keyboard's link drops" has $log "disconnected: R88 VANTA Keyb"
check "... and comes back" before $log "disconnected: R88 VANTA Keyb" "connected: R88 VANTA Keyb"
check "the keyboard leaves with the receiver" has $log "removal: R88 VANTA Keyb"
check "the 1.0 device leaves with the receiver" has $log "removal: Tavro 1.0 Keyb"
check "the receiver leaves" has $log "removal: R88 Receiver"
[ "$fail" -eq 0 ] || { show $log; show /tmp/bridge.log | tail -n 30; }
summary
