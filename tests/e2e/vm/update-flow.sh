#!/bin/sh
# Inside the test VM: the real updater (Linux HID host, no simulation)
# updates the simulated mouse on /dev/uhid from 1.6 to 1.7 through the
# kernel's hidraw, following its re-plugs with the kernel's uevents; a
# second run then finds it up to date.
. ./lib.sh
user_environment

start_bridge "firmware=1.6,dfu-delay=300,restart-delay=300" /tmp/bridge.log

# A user without access to the root-only hidraw nodes gets told what to do.
mkdir -p /etc /tmp/tester
chmod 755 / /test  # the initramfs root is the build's private temporary folder
echo "tester:x:1000:1000:tester:/tmp/tester:/bin/sh" >/etc/passwd
echo "tester:x:1000:" >/etc/group
chown 1000:1000 /tmp/tester
chmod 700 /tmp/tester
su -s /bin/sh tester -c "env HOME=/tmp/tester XDG_RUNTIME_DIR=/tmp/tester \
  timeout 40 ./r88vanta-update -v --console --yes --wait 8 </dev/null >/tmp/tester/update.log 2>&1"
rc=$?
log=/tmp/tester/update.log
check "without access: exit 3, no outcome (got $rc)" equals "$rc" 3
check "without access: the permission hint is logged" has $log "install the udev rule 70-r88vanta.rules"
check "without access: nothing was sent" lacks $log "CR88VANTA_DFUDlg::SwitchToState() called from 0 to 2"
[ "$fail" -eq 0 ] || show $log | tail -n 40

t0=$(now)
timeout 150 ./r88vanta-update -v --console --yes --wait 120 </dev/null >/tmp/update1.log 2>&1
rc=$?
echo "figure: update run took $(since "$t0") s in the VM"
log=/tmp/update1.log
check "update exits 0 (got $rc)" equals "$rc" 0
check "mouse arrives in application mode" has $log "CR88VANTA_DFUDlg::onDeviceArrival, pid=0x1, dfu state=0"
check "its firmware reads as 1.6" has $log "f0003=>GetFwFormattedVersion: minor=1, build=6"
check "the update is offered" has $log "CR88VANTA_DFUDlg::SwitchToState() called from 0 to 2"
check "Start sends the restart request" has $log "CR88VANTA_DFUDlg::SwitchToState() called from 2 to 3"
check "the bootloader re-plug is followed" has $log "CR88VANTA_DFUDlg::onDeviceBootLoaderAttached"
check "2820 packets sent" count_is $log "CR88VANTA_DFUDlg::SendNextPacket (" 2820
check "no retry" lacks $log "CR88VANTA_DFUDlg::RetryDfu"
check "status 2 ends the transfer" has $log "CR88VANTA_DFUDlg::SwitchToState() called from 4 to 6"
check "mouse returns in application mode" has $log "CR88VANTA_DFUDlg::onDeviceArrival, pid=0x1, dfu state=6"
check "it now runs 1.7" has $log "f0003=>GetFwFormattedVersion: minor=1, build=7"
check "success is shown" has $log "CR88VANTA_DFUDlg::SwitchToState() called from 8 to 9"
check "bridge saw the bootloader" has /tmp/bridge.log 'plug pid=0x0002 version=0x0102 "R88 VANTA Bootloader"'
check "bridge plugged three times" count_is /tmp/bridge.log ' plug pid=' 3
[ "$fail" -eq 0 ] || { show $log | grep -v SendNextPacket | tail -n 80; show /tmp/bridge.log; }

t1=$(now)
timeout 90 ./r88vanta-update -v --console --yes --wait 60 </dev/null >/tmp/update2.log 2>&1
rc=$?
echo "figure: second run took $(since "$t1") s in the VM"
log=/tmp/update2.log
check "second run exits 0 (got $rc)" equals "$rc" 0
check "second run reads 1.7" has $log "f0003=>GetFwFormattedVersion: minor=1, build=7"
check "second run reports up to date" has $log "CR88VANTA_DFUDlg::SwitchToState() called from 0 to 10"
check "second run sends nothing" lacks $log "CR88VANTA_DFUDlg::SendNextPacket ("
[ "$fail" -eq 0 ] || show $log | tail -n 60
stop_bridge
show /tmp/bridge.log
summary
