#!/bin/sh
# Inside the test VM: the real updater against a mouse that is removed in
# the middle of the transfer (and one whose transfer keeps failing). The
# dialog's rules decide the end; the updater must end by itself in time, or
# on a stop request once nothing more can happen.
. ./lib.sh
user_environment

# run_update NAME SCENARIO WAIT: the updater against a fresh bridge; sets rc
# and leaves its output in /tmp/NAME.log and the bridge's in /tmp/NAME.bridge.
run_update() {
  start_bridge "$2" "/tmp/$1.bridge"
  t0=$(now)
  timeout $(($3 + 30)) ./r88vanta-update -v --console --yes --wait "$3" </dev/null >"/tmp/$1.log" 2>&1
  rc=$?
  echo "figure: $1 run took $(since "$t0") s in the VM"
  stop_bridge
}

# wait_for_line LOG TEXT SECONDS: polls until LOG has TEXT; false after SECONDS.
wait_for_line() {
  limit=$(awk -v t="$(now)" -v s="$3" 'BEGIN { print t + s }')
  until has "$1" "$2"; do
    awk -v t="$(now)" -v l="$limit" 'BEGIN { exit !(t < l) }' || return 1
    sleep 0.1
  done
}

# Gone for good at packet 100: the held bootloader leaves and the dialog is
# back in state 0, where nothing more can happen; a stop request then ends
# the run with no outcome (the long --wait is only a safety net).
start_bridge "firmware=1.6,unplug-at=100" /tmp/gone.bridge
log=/tmp/gone.log
t0=$(now)
./r88vanta-update -v --console --yes --wait 120 </dev/null >$log 2>&1 &
updater=$!
if wait_for_line $log "CR88VANTA_DFUDlg::SwitchToState() called from 4 to 0" 90; then
  kill -TERM "$updater"
else
  echo "gone: state 0 never came; killing the updater"
  kill -KILL "$updater"
fi
wait "$updater"
rc=$?
echo "figure: gone run took $(since "$t0") s in the VM"
stop_bridge
check "gone: exit 3, no outcome (got $rc)" equals "$rc" 3
check "gone: ended by the stop request" has $log "stopped by a signal (SIGINT, SIGTERM or SIGHUP) in state 0, before an outcome"
check "gone: bootloader held" has $log "CR88VANTA_DFUDlg::onDeviceBootLoaderAttached"
check "gone: its removal is seen" has $log "CR88VANTA_DFUDlg::onDeviceBootLoaderDetached"
check "gone: back to state 0" has $log "CR88VANTA_DFUDlg::SwitchToState() called from 4 to 0"
check "gone: the removal stopped the transfer at packet 99" count_is $log "CR88VANTA_DFUDlg::SendNextPacket (" 100
check "gone: bridge removed the bootloader" has /tmp/gone.bridge "unplug pid=0x0002"
[ "$fail" -eq 0 ] || { show $log | grep -v SendNextPacket | tail -n 60; show /tmp/gone.bridge; }

# Back as bootloader 500 ms later: a bootloader arrival starts the transfer
# anew from packet 1, and this time it completes.
failed_before=$fail
run_update back "firmware=1.6,unplug-at=100,replug-ms=500" 120
log=/tmp/back.log
check "back: exit 0 (got $rc)" equals "$rc" 0
check "back: bootloader attached twice" count_is $log "CR88VANTA_DFUDlg::onDeviceBootLoaderAttached" 2
check "back: the first removal is seen" has $log "CR88VANTA_DFUDlg::onDeviceBootLoaderDetached"
check "back: 100 packets, then the whole image again" count_is $log "CR88VANTA_DFUDlg::SendNextPacket (" 2920
check "back: mouse returns with 1.7" has $log "f0003=>GetFwFormattedVersion: minor=1, build=7"
check "back: success is shown" has $log "CR88VANTA_DFUDlg::SwitchToState() called from 8 to 9"
[ "$fail" -eq "$failed_before" ] || { show $log | grep -v SendNextPacket | tail -n 60; show /tmp/back.bridge; }

# Every attempt fails at packet 50 and the bootloader refuses the restart:
# three attempts, then state 11, and the countdown ends the program.
failed_before=$fail
run_update fails "firmware=1.6,error-packet=50,error-times=3,refuse-restart=1" 120
log=/tmp/fails.log
check "fails: exit 1 (got $rc)" equals "$rc" 1
check "fails: three attempts" count_is $log "CR88VANTA_DFUDlg::RetryDfu" 3
check "fails: failure state" has $log "CR88VANTA_DFUDlg::SwitchToState() called from 4 to 11"
[ "$fail" -eq "$failed_before" ] || { show $log | grep -v SendNextPacket | tail -n 60; show /tmp/fails.bridge; }
summary
