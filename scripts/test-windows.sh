#!/usr/bin/env bash
# Cross-builds Pellmora for 64-bit Windows, the window program included, and
# runs its programs and tests under Wine, headless, in a Wine prefix of its own:
# first the whole test suite, then scripts/windows-end-to-end.sh, which
# compares the Windows programs' outputs with the Linux programs', then
# scripts/windows-desktop-check.sh: the window program, its tests on a
# virtual display, the zip and the installer. PELLMORA_BUILD_GUI=OFF builds
# and checks the GUI-free programs alone (without the wx and qt layers).
# The libraries come from scripts/windows-deps.sh (built on first use, then
# taken from its cache). BUILD_DIR selects the build folder (default: build);
# the Windows build is its subfolder windows, the Linux programs the end-to-end
# check compares with are built beside it, in BUILD_DIR-linux-brute-force.
# PELLMORA_WINDOWS_JOBS sets the parallel jobs (default: the CPUs).
# --libraries-only builds (or finds) the libraries and stops there.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${PELLMORA_WINDOWS_JOBS:-$(nproc)}
bash scripts/install-deps.sh --windows
gui=${PELLMORA_BUILD_GUI:-ON}
# The libraries' prefixes, built on first use. qt builds on neither of the
# others, so it is built beside them: each fills the CPUs the other leaves
# idle while it configures.
windows_libraries() {
  [ "$gui" != OFF ] || { bash scripts/windows-deps.sh base; return; }
  bash scripts/windows-deps.sh qt >/dev/null &
  local qt=$! status=0
  bash scripts/windows-deps.sh base wx || status=$?
  wait "$qt" || status=$?
  [ "$status" = 0 ] && bash scripts/windows-deps.sh qt
}
if [ "${1:-}" = --libraries-only ]; then
  windows_libraries >/dev/null
  exit
fi
prefixes=$(windows_libraries | paste -sd ';')
build_dir=${BUILD_DIR:-build}/windows
mkdir -p "$build_dir"
build_dir=$(cd "$build_dir" && pwd)
# CMake keeps what it found in its cache: a build folder made with other
# layers (a recipe changed) forgets them all, or it would go on with those.
[ "$(cat "$build_dir/layers" 2>/dev/null)" = "$prefixes" ] || rm -f "$build_dir/CMakeCache.txt"
echo "$prefixes" >"$build_dir/layers"
cmake -S . -B "$build_dir" -G Ninja -DPELLMORA_BUILD_GUI="$gui" \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/windows/mingw-w64-x86_64.cmake" \
  -DCMAKE_PREFIX_PATH="$prefixes" -DCMAKE_FIND_ROOT_PATH="$prefixes" >/dev/null
cmake --build "$build_dir" --parallel "$jobs"
bash scripts/check-windows-imports.sh "$build_dir"

# Wine without a display, quiet, without offering to install Mono or Gecko.
export WINEPREFIX="$build_dir/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
unset DISPLAY WAYLAND_DISPLAY
# One server for every test, started (and the prefix made) before the first:
# else each test pays for Wine's start-up, and the first may time out.
mkdir -p "$WINEPREFIX"
/usr/lib/wine/wineserver64 -p
trap '/usr/lib/wine/wineserver64 -k 2>/dev/null || true' EXIT
/usr/lib/wine/wine64 cmd /c exit >/dev/null 2>&1 || true

status=0
# The window tests (label gui) need a display: the desktop check runs them.
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" -LE gui \
  || status=$?
bash scripts/windows-end-to-end.sh "$build_dir" || status=$?
[ "$gui" = OFF ] || bash scripts/windows-desktop-check.sh "$build_dir" || status=$?
exit "$status"
