#!/usr/bin/env bash
# Installs missing packages, then configures and builds incrementally.
# BUILD_DIR selects the build folder (default: build); extra arguments go to
# CMake's configure step, e.g. -DPELLMORA_SANITIZE=thread.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja "$@" >/dev/null
cmake --build "$build_dir" --parallel
