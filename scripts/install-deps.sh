#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
# Idempotent: installs only what is missing, and refreshes the package lists
# only when something is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  librapidxml-dev libudev-dev libsystemd-dev qt6-base-dev qt6-svg-dev qt6-wayland libspdlog-dev
  clang libclang-rt-14-dev
  # Bluetooth tests: a private message bus with mocked BlueZ and logind.
  dbus-daemon python3-dbusmock
  # Packaging: validators for the installed files, the .deb and its checks.
  desktop-file-utils appstream groff-base bash-completion dpkg-dev lintian
  # The Windows build: the cross compiler, GoogleTest's sources for it, Wine
  # to run its tests, and a headless X server for the dialog and its screenshots.
  g++-mingw-w64-x86-64-posix mingw-w64-tools googletest wine wine64 xvfb xauth imagemagick
  # Its installer (wixl; msitools to look inside an .msi) and, to read the
  # program's icon and resources back, icoutils.
  wixl msitools icoutils
  # The library for other programs: its API reference, its ABI check, its
  # Python binding and that binding's tests.
  doxygen graphviz abigail-tools pybind11-dev python3-pybind11 python3-dev python3-pytest
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
