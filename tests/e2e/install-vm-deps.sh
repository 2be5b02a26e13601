#!/usr/bin/env bash
# Installs the Debian packages the real-kernel tests need to build an
# initramfs and boot a kernel under QEMU. Idempotent: does nothing when all
# are present. Exit 0 when everything is present afterwards, 1 otherwise.
set -uo pipefail

# The Bluetooth VM test also runs dbus-daemon and python3 (with D-Bus and GLib)
# from this machine's root.
packages=(qemu-system-x86 busybox-static cpio kmod xz-utils zstd lz4 dbus-daemon dbus-bin python3-dbus python3-gi)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-vm-deps: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  # Never prompt: a test run has nobody to type a password.
  if ! sudo -n true 2>/dev/null; then
    echo "install-vm-deps: not root and no password-less sudo" >&2
    exit 1
  fi
  sudo_cmd=(sudo -n)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null 2>&1 ||
  { "${sudo_cmd[@]}" apt-get update -qq >/dev/null 2>&1 &&
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; } || exit 1
exit 0
