#!/bin/sh
# Inside the test VM: the bridge presents the simulated mouse on /dev/uhid
# and e2e_bridge_replug_check follows it through the kernel's hidraw.
. ./lib.sh

# run_case NAME SCENARIO CHECK-ARGS...
run_case() {
  name=$1
  scenario=$2
  shift 2
  start_bridge "$scenario" /tmp/bridge.log
  timeout 50 ./e2e_bridge_replug_check "$@"
  rc=$?
  stop_bridge
  show /tmp/bridge.log
  check "$name" equals "$rc" 0
}

run_case "update 1.6 to 1.7 with re-plugs" "firmware=1.6,dfu-delay=300,restart-delay=300" update
run_case "unplug at packet 100, gone" "firmware=1.6,unplug-at=100" unplug 100
run_case "unplug at packet 100, back as bootloader" "firmware=1.6,unplug-at=100,replug-ms=300" unplug 100 back
# No image, so each restart brings the bootloader back: answer and leave, many times.
run_case "restart answered just before the node leaves, 40 rounds" "start=bootloader,restart-delay=50" restart-reply 40
summary
