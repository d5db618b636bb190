#!/usr/bin/env bash
# Installs missing packages, then configures and builds incrementally.
# BUILD_DIR selects the build folder (default: build); BUILD_TARGET builds
# those targets (names parted by spaces) and what they need (default:
# everything); BUILD_JOBS sets the parallel jobs (default: Ninja's). Extra
# arguments go to CMake's configure step, e.g. -DPELLMORA_SANITIZE=thread; with
# -DPELLMORA_BUILD_GUI=OFF only the packages of the headless build are
# installed.
set -euo pipefail
cd "$(dirname "$0")/.."
deps=()
for argument in "$@"; do
  [ "$argument" = -DPELLMORA_BUILD_GUI=OFF ] && deps=(--headless)
done
bash scripts/install-deps.sh "${deps[@]}"
build_dir=${BUILD_DIR:-build}
# Build folders share compiled objects through ccache: its paths are taken
# relative to the checkout, and the build folder is left out of the hash.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build_dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
cmake --build "$build_dir" --parallel ${BUILD_JOBS:-} ${BUILD_TARGET:+--target $BUILD_TARGET}
