#!/usr/bin/env bash
# Installs missing packages, then configures (once) and builds incrementally.
# BUILD_DIR selects the build folder (default: build); extra arguments go to
# CMake's configure step, e.g. -DPELLMORA_SANITIZE=thread.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build_dir=${BUILD_DIR:-build}
if [ ! -f "$build_dir/build.ninja" ] || [ $# -gt 0 ]; then
  cmake -S . -B "$build_dir" -G Ninja "$@" >/dev/null
fi
cmake --build "$build_dir" --parallel
