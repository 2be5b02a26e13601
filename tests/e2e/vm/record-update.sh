#!/bin/sh
# Inside the test VM: records an update of the simulated mouse through the
# kernel's hidraw and prints the trace between markers, so that it can be
# kept as a recording the normal suite replays without the VM. Run from the
# build folder:
#   bash ../../tests/e2e/run-in-vm.sh --timeout 300 \
#     --program app/r88vanta-update --program tests/e2e/e2e_uhid_bridge \
#     --data ../../tests/e2e/vm/lib.sh --data ../../tests/e2e/vm/record-update.sh \
#     -- sh ./record-update.sh | sed -n '/^=== hid trace begin/,/^=== hid trace end/p' | sed '1d;$d'
. ./lib.sh
user_environment
start_bridge "firmware=1.6,dfu-delay=300,restart-delay=300" /tmp/bridge.log
timeout 150 ./r88vanta-update --console --yes --wait 120 --hid-trace /tmp/update.hidtrace </dev/null >/tmp/update.log 2>&1
rc=$?
stop_bridge
check "update exits 0 (got $rc)" equals "$rc" 0
echo "=== hid trace begin"
cat /tmp/update.hidtrace
echo "=== hid trace end"
summary
