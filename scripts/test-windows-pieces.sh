#!/usr/bin/env bash
# Cross-compiles the code that calls the Windows API (windows/CMakeLists.txt)
# with mingw-w64 and runs its tests under Wine, headless, in a Wine prefix of
# its own inside the build folder. BUILD_DIR selects the build folder
# (default: build); this uses its subfolder windows-cross. scripts/test.sh
# runs this until the whole tree's tests pass under Wine
# (scripts/test-windows.sh), which takes these tests up too.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --windows
build_dir=${BUILD_DIR:-build}/windows-cross
mkdir -p "$build_dir"
build_dir=$(cd "$build_dir" && pwd)
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S windows -B "$build_dir" -G Ninja "${launcher[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/windows/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build_dir" --parallel
export WINEPREFIX="$build_dir/wineprefix" WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
status=0
ctest --test-dir "$build_dir" --output-on-failure || status=$?
# Wine's server outlives the programs by a few seconds; end it now.
/usr/lib/wine/wineserver64 -k 2>/dev/null || true
exit "$status"
