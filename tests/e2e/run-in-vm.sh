#!/usr/bin/env bash
# Boots a distribution kernel under QEMU (TCG) with a minimal initramfs and
# runs test programs inside it, against the real kernel HID stack (uhid,
# hidraw, hid-generic).
#
#   run-in-vm.sh --program FILE [--program FILE ...] [--data FILE ...] \
#                [--timeout SECONDS] [--bluez] -- COMMAND [ARGS...]
#
# Programs land in /test of the VM with their shared libraries; COMMAND runs
# there (cwd /test). With --bluez, COMMAND runs instead in a copy-on-write
# view of this host's root (shared read-only over 9p) with Debian's bluez and
# bluez-test-tools laid over it, so the real bluetoothd, btvirt, dbus-daemon
# and python3 are at hand; the Bluetooth modules are loaded.
#
# Exit status: that of COMMAND, 77 when this host cannot run the VM at all
# (no kernel in the cache and none can be downloaded, bluez cannot be had
# for --bluez, or the tools cannot be installed), 1 for any other failure
# (no result, boot failure, time-out).
#
# The kernel package is downloaded once into a cache folder
# (R88_E2E_CACHE, default ${XDG_CACHE_HOME:-~/.cache}/r88vanta-e2e) and is
# never installed on the host.
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
skip=77
programs=()
data=()
vm_timeout=45
bluez=0
while [ $# -gt 0 ]; do
  case "$1" in
    --program) programs+=("$2"); shift 2 ;;
    --data) data+=("$2"); shift 2 ;;
    --timeout) vm_timeout="$2"; shift 2 ;;
    --bluez) bluez=1; shift ;;
    --) shift; break ;;
    *) echo "run-in-vm: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || { echo "run-in-vm: no command given" >&2; exit 2; }
command_line="$*"

cache="${R88_E2E_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/r88vanta-e2e}"
mkdir -p "$cache" || { echo "run-in-vm: cannot create cache $cache" >&2; exit 1; }

log() { echo "run-in-vm: $*" >&2; }

# ---- tools ----
if ! bash "$here/install-vm-deps.sh" >&2; then
  for tool in qemu-system-x86_64 cpio depmod; do
    command -v "$tool" >/dev/null || { log "SKIP: $tool missing and cannot be installed"; exit $skip; }
  done
  [ -x /bin/busybox ] || { log "SKIP: static busybox missing and cannot be installed"; exit $skip; }
fi

# ---- kernel ----

# Finds the compressed payload of a bzImage by its magic and decompresses it
# until an ELF image comes out.
extract_vmlinux() {
  local image=$1 out=$2
  local -a magics=(
    'xz:\xfd7zXZ\x00:xz -dc'
    'gzip:\x1f\x8b\x08:gzip -dc'
    'zstd:\x28\xb5\x2f\xfd:zstd -dcq'
    'lz4:\x02\x21\x4c\x18:lz4 -dcq'
    'bzip2:BZh:bzip2 -dc'
    'lzma:\x5d\x00\x00\x00:xz -dc --format=lzma'
  )
  local entry name magic tool pos
  for entry in "${magics[@]}"; do
    IFS=: read -r name magic tool <<<"$entry"
    command -v "${tool%% *}" >/dev/null || continue
    for pos in $(LC_ALL=C grep -aboP "$magic" "$image" 2>/dev/null | cut -d: -f1 | head -n 8); do
      tail -c +"$((pos + 1))" "$image" | $tool >"$out" 2>/dev/null
      if [ "$(head -c 4 "$out" | od -An -tx1 | tr -d ' \n')" = "7f454c46" ]; then
        log "vmlinux extracted ($name payload at offset $pos)"
        return 0
      fi
    done
  done
  rm -f "$out"
  return 1
}

# The modules the VM loads: the HID stack, and for --bluez the Bluetooth
# stack with the crypto it needs (AF_ALG for btvirt, a DRBG before ECDH's
# self-test), 9p over virtio and overlayfs. Dependencies are listed too:
# the VM's modprobe finds them through modules.dep.
vm_modules=(hid uhid hid-generic
  sha3_generic jitterentropy_rng drbg ecb cmac af_alg algif_hash algif_skcipher ecc ecdh_generic
  rfkill crc16 bluetooth hci_vhci
  netfs fscache 9pnet 9p virtio virtio_ring virtio_pci_modern_dev virtio_pci_legacy_dev virtio_pci 9pnet_virtio
  overlay)
# Written into a prepared kernel's "ready" file: a cache prepared with
# another module list is prepared again.
module_set="modules: ${vm_modules[*]}"
kernel_ready() { [ "$(cat "$cache/kernels/$1/ready" 2>/dev/null)" = "$module_set" ]; }

# Unpacks a downloaded kernel package into $cache/kernels/<version>: vmlinux
# and a module tree with only the modules above, indexed by depmod.
prepare_kernel() {
  local deb=$1 work version kdir mods m src
  work="$(mktemp -d "$cache/unpack.XXXXXX")" || return 1
  dpkg-deb -x "$deb" "$work" || { rm -rf "$work"; return 1; }
  version="$(ls "$work/lib/modules" 2>/dev/null | head -n 1)"
  [ -n "$version" ] && [ -f "$work/boot/vmlinuz-$version" ] || { log "unexpected package layout"; rm -rf "$work"; return 1; }
  kdir="$cache/kernels/$version"
  rm -rf "$kdir"; mkdir -p "$kdir"
  if ! extract_vmlinux "$work/boot/vmlinuz-$version" "$kdir/vmlinux"; then
    log "no vmlinux found in vmlinuz-$version"; rm -rf "$work" "$kdir"; return 1
  fi
  mods="$kdir/modroot/lib/modules/$version/kernel/r88"
  mkdir -p "$mods"
  for m in "${vm_modules[@]}"; do
    src="$(find "$work/lib/modules/$version" -name "$m.ko*" | head -n 1)"
    [ -n "$src" ] || { log "module $m missing"; rm -rf "$work" "$kdir"; return 1; }
    case "$src" in
      *.ko.xz) xz -dc "$src" >"$mods/$m.ko" ;;
      *.ko.zst) zstd -dcq "$src" >"$mods/$m.ko" ;;
      *.ko.gz) gzip -dc "$src" >"$mods/$m.ko" ;;
      *) cp "$src" "$mods/$m.ko" ;;
    esac
  done
  touch "$kdir/modroot/lib/modules/$version/"{modules.order,modules.builtin,modules.builtin.modinfo}
  depmod -b "$kdir/modroot" "$version" || { rm -rf "$work" "$kdir"; return 1; }
  rm -rf "$work"
  echo "$module_set" >"$kdir/ready"
  echo "$version" >"$cache/current"
  return 0
}

# The kernel linux-image-amd64 points at now; downloads and prepares it when
# it is not in the cache yet. Offline, any prepared kernel will do.
find_kernel() {
  local pkg version deb
  pkg="$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')"
  if [ -n "$pkg" ]; then
    version="${pkg#linux-image-}"
    if kernel_ready "$version"; then echo "$version"; return 0; fi
    mkdir -p "$cache/deb"
    deb="$(ls "$cache/deb/${pkg}_"*.deb 2>/dev/null | head -n 1)"
    if [ -z "$deb" ]; then
      log "downloading $pkg"
      (cd "$cache/deb" && apt-get download -qq "$pkg" >/dev/null 2>&1) ||
        { apt-get update -qq >/dev/null 2>&1 && (cd "$cache/deb" && apt-get download -qq "$pkg" >/dev/null 2>&1); }
      deb="$(ls "$cache/deb/${pkg}_"*.deb 2>/dev/null | head -n 1)"
    fi
    if [ -n "$deb" ] && prepare_kernel "$deb"; then echo "$version"; return 0; fi
    log "could not obtain $pkg"
  fi
  # Offline or no package lists: the newest kernel prepared earlier.
  version="$(ls -1 "$cache/kernels" 2>/dev/null | sort -V | while read -r v; do
    kernel_ready "$v" && echo "$v"; done | tail -n 1)"
  [ -n "$version" ] && { echo "$version"; return 0; }
  return 1
}

version="$(find_kernel)" || { log "SKIP: no kernel in $cache and none can be downloaded"; exit $skip; }
kdir="$cache/kernels/$version"
log "kernel $version"

# Debian's bluez and bluez-test-tools, downloaded once and unpacked into the
# cache (never installed on the host), for --bluez.
find_bluez() {
  local pkg deb dir want
  dir="$cache/bluez"
  want="$(apt-cache policy bluez 2>/dev/null | awk '/Candidate:/ {print $2; exit}')"
  if [ -n "$want" ] && [ "$want" != "(none)" ]; then
    if [ "$(cat "$dir/ready" 2>/dev/null)" != "$want" ]; then
      mkdir -p "$cache/deb"
      for pkg in bluez bluez-test-tools; do
        deb="$(ls "$cache/deb/${pkg}_${want//:/%3a}_"*.deb 2>/dev/null | head -n 1)"
        [ -n "$deb" ] && continue
        log "downloading $pkg $want"
        (cd "$cache/deb" && apt-get download -qq "$pkg=$want" >/dev/null 2>&1) || return 1
      done
      rm -rf "$dir"; mkdir -p "$dir/root"
      for pkg in bluez bluez-test-tools; do
        dpkg-deb -x "$(ls "$cache/deb/${pkg}_${want//:/%3a}_"*.deb | head -n 1)" "$dir/root" || return 1
      done
      # Laid over a merged-/usr root, a top-level folder would hide the
      # root's link of the same name (/lib -> usr/lib): merge them into /usr.
      for top in bin sbin lib lib64; do
        if [ -d "$dir/root/$top" ] && [ ! -L "$dir/root/$top" ]; then
          mkdir -p "$dir/root/usr/$top" && cp -a "$dir/root/$top/." "$dir/root/usr/$top/" && rm -rf "${dir:?}/root/$top"
        fi
      done
      echo "$want" >"$dir/ready"
    fi
  fi
  # Offline: whatever was unpacked earlier.
  [ -x "$dir/root/usr/libexec/bluetooth/bluetoothd" ] && [ -x "$dir/root/usr/bin/btvirt" ] || return 1
  echo "$dir/root"
}
qemu_extra=()
memory=512
if [ "$bluez" -eq 1 ]; then
  bluez_root="$(find_bluez)" || { log "SKIP: bluez cannot be downloaded"; exit $skip; }
  for tool in dbus-daemon python3; do
    command -v "$tool" >/dev/null || { log "$tool missing on this host"; exit 1; }
  done
  log "bluez $(cat "$cache/bluez/ready" 2>/dev/null)"
  qemu_extra=(-virtfs "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap"
              -virtfs "local,path=$bluez_root,mount_tag=bluez,security_model=none,readonly=on,multidevs=remap")
  memory=1024
fi

# ---- initramfs ----
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage"/{bin,dev,proc,sys,run,tmp,test,lib,lib64}
cp /bin/busybox "$stage/bin/busybox"
cp -a "$kdir/modroot/lib/modules" "$stage/lib/"

# Copies a file with the shared libraries it needs (as ldd lists them).
add_with_libraries() {
  local file=$1 dest=$2 lib
  # Debug information would make the initramfs larger than the VM's memory.
  strip --strip-debug -o "$dest" "$file" 2>/dev/null || cp "$file" "$dest" || return 1
  for lib in $(ldd "$file" 2>/dev/null | grep -oE '/[^ ]+' | sort -u); do
    [ -f "$lib" ] || continue
    mkdir -p "$stage$(dirname "$lib")"
    [ -e "$stage$lib" ] || cp -L "$lib" "$stage$lib"
  done
}
for p in "${programs[@]}"; do
  add_with_libraries "$p" "$stage/test/$(basename "$p")" || { log "cannot add $p"; exit 1; }
done
for d in "${data[@]}"; do cp "$d" "$stage/test/" || { log "cannot add $d"; exit 1; }; done

run_command="cd /test && timeout $((vm_timeout - 5)) $command_line"
if [ "$bluez" -eq 1 ]; then
  # The host's root, read-only, under a tmpfs that takes every write, with
  # bluez laid over it; /test is bound into it and the command runs there.
  cat >"$stage/enter-host-root" <<'ROOT'
modprobe -a virtio_pci 9pnet_virtio 9p overlay || echo "R88-E2E: 9p module load failed"
# ECDH's self-test needs a seeded DRBG loaded first; btvirt needs AF_ALG.
modprobe -a sha3_generic jitterentropy_rng drbg ecb cmac af_alg algif_hash algif_skcipher hci_vhci ||
  echo "R88-E2E: Bluetooth module load failed"
mkdir -p /host /bluez /rw /merged
options=trans=virtio,version=9p2000.L,ro,msize=262144
mount -t 9p -o $options hostroot /host && mount -t 9p -o $options bluez /bluez &&
  mount -t tmpfs rw /rw && mkdir -p /rw/upper /rw/work &&
  mount -t overlay overlay -o lowerdir=/bluez:/host,upperdir=/rw/upper,workdir=/rw/work /merged ||
  echo "R88-E2E: cannot mount the host's root"
mount -t proc proc /merged/proc
mount -t sysfs sys /merged/sys
mount -t devtmpfs dev /merged/dev
mount -t tmpfs run /merged/run
mount -t tmpfs tmp /merged/tmp
mkdir -p /merged/test && mount --bind /test /merged/test
ROOT
  run_command=". /enter-host-root
chroot /merged /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root /bin/sh -c '$run_command'"
fi
cat >"$stage/init" <<INIT
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs run /run
mount -t tmpfs tmp /tmp
modprobe uhid && modprobe hid-generic || echo "R88-E2E: module load failed"
$run_command
echo "R88-E2E-RESULT rc=\$?"
poweroff -f
INIT
chmod +x "$stage/init"
initrd="$stage/initramfs.cpio"
(cd "$stage" && find . -path ./initramfs.cpio -prune -o -print | cpio -o -H newc --quiet >"$initrd") ||
  { log "cannot build the initramfs"; exit 1; }

# ---- boot ----
out="$stage/console.log"
start=$(date +%s.%N)
timeout "$vm_timeout" qemu-system-x86_64 -accel tcg -m "$memory" -smp 1 -nodefaults -display none -no-reboot \
  -serial stdio -kernel "$kdir/vmlinux" -initrd "$initrd" "${qemu_extra[@]}" \
  -append "console=ttyS0 quiet loglevel=4 panic=-1" </dev/null | tee "$out"
qemu_rc=${PIPESTATUS[0]}
end=$(date +%s.%N)
log "VM run took $(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.1f", b - a}') s"
result="$(grep -a -o 'R88-E2E-RESULT rc=[0-9]*' "$out" | tail -n 1 | cut -d= -f2)"
if [ -z "$result" ]; then
  [ "$qemu_rc" -eq 124 ] && log "VM timed out after ${vm_timeout}s" || log "no result from the VM (qemu exit $qemu_rc)"
  exit 1
fi
# The command's own skip code would read as "host cannot run"; it is a failure.
[ "$result" -eq $skip ] && exit 1
exit "$result"
