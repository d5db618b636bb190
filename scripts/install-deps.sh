#!/usr/bin/env bash
# Installs the Debian packages Pellmora needs to build, run and test.
# Does nothing when every package is already installed; uses sudo when not root.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config
  # libraries
  libopencv-dev libwxgtk3.2-dev qtbase5-dev libtbb-dev libtiff-dev
  libzip-dev libglib2.0-dev nlohmann-json3-dev
  # tests
  libgtest-dev libgmock-dev python3 xvfb xauth xdotool x11-utils imagemagick
  unzip zip libtiff-tools libvips-tools
  # benchmarks and synthetic cores
  python3-opencv python3-numpy
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "Installing: ${missing[*]}" >&2
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
