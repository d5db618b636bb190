#!/usr/bin/env bash
# Installs the Debian packages Pellmora needs to build, run and test.
#   install-deps.sh             everything: both programs, tests, benchmarks
#   install-deps.sh --headless  only what pellmora-batch, the core libraries
#                               and their tests need (no wxWidgets, Qt, GTK
#                               or X11 development files); for cluster nodes
#   install-deps.sh --stack-benchmark  the benchmark packages and the focus
#                               stackers bench/stack/bench_stack.py runs
#   install-deps.sh --windows   only what the Windows tests need
# Does nothing when every package is already installed; uses sudo when not root.
# One group per purpose: add a new package to the group that needs it.
set -euo pipefail

# ccache: a second build folder (the headless build beside the full one)
# takes the first one's objects instead of compiling them again.
toolchain=(g++ cmake ninja-build pkg-config ccache)
# The core libraries and pellmora-batch. Only the OpenCV modules used, not
# libopencv-dev, which pulls in every module down to the 3D viewer.
core=(
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev
  libopencv-features2d-dev libopencv-flann-dev libopencv-video-dev
  libtbb-dev libtiff-dev libzip-dev libglib2.0-dev nlohmann-json3-dev
  libjpeg-dev libpng-dev libturbojpeg0-dev libpugixml-dev
)
# The window program. librsvg2-common lets GTK draw its theme's SVG icons,
# the check marks of the check boxes among them.
gui=(libwxgtk3.2-dev qtbase5-dev libx11-dev librsvg2-common)
core_tests=(libgtest-dev libgmock-dev python3 unzip zip libtiff-tools parallel)
# The run page of pellmora-batch --qc-page is rendered by a real browser.
page_tests=(chromium)
gui_tests=(xvfb xauth xdotool x11-utils imagemagick)
# The .deb package (cpack): dpkg-shlibdeps computes its dependencies.
packaging=(dpkg-dev file)
# libvips-dev: the stitch benchmark measures libvips' mosaic chain beside
# the engine (it is left out where libvips-dev is missing);
# bench/stitch/profile_by_library.sh samples a stitch with perf.
benchmarks=(python3-opencv python3-numpy libvips-tools libvips-dev linux-perf)
# Only for bench/stack: the stackers pellmora-stack is compared with.
stack_benchmark=(hugin-tools enfuse)
# The fuzz targets (PELLMORA_FUZZ=ON) are built with clang's libFuzzer.
fuzzing=(clang)
# The Windows build and its tests (scripts/windows-deps.sh cross-builds the
# libraries, GoogleTest among them, from Debian's source packages;
# scripts/test-windows.sh runs the programs and tests under Wine): cross
# compiler, assembler for libjpeg-turbo, the source package tools and Wine;
# the host's compiler and make, with which qtbase builds its qmake, and
# pkg-config, with which wxWidgets' configure finds the base layer's
# libraries (the layers may be built before the Linux build's packages are in).
windows_tests=(g++-mingw-w64-x86-64-posix nasm dpkg-dev xz-utils bzip2 wine64
  g++ make pkg-config)
# The Windows window program and its packages: the icon drawn from the SVG
# and packed into an .ico, the installer compiler, the zip's listing, and the
# window tests' display, input and screenshots under Wine.
windows_desktop=(librsvg2-bin icoutils nsis unzip xvfb xauth xdotool x11-utils imagemagick)

case "${1:-}" in
  "") packages=("${toolchain[@]}" "${core[@]}" "${gui[@]}" "${core_tests[@]}"
                "${gui_tests[@]}" "${page_tests[@]}" "${packaging[@]}" "${benchmarks[@]}"
                "${fuzzing[@]}" "${windows_tests[@]}" "${windows_desktop[@]}") ;;
  --headless) packages=("${toolchain[@]}" "${core[@]}" "${core_tests[@]}") ;;
  --windows) packages=(cmake ninja-build "${windows_tests[@]}" "${windows_desktop[@]}") ;;
  --stack-benchmark) packages=("${benchmarks[@]}" "${stack_benchmark[@]}") ;;
  *) echo "usage: install-deps.sh [--headless | --windows | --stack-benchmark]" >&2
     exit 2 ;;
esac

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
