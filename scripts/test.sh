#!/usr/bin/env bash
# Builds Pellmora and runs every test, then cross-builds the GUI-free
# programs and tests for Windows and runs them under Wine
# (scripts/test-windows.sh) unless SKIP_WINDOWS_TESTS=1. Arguments go to
# CMake's configure step, as for scripts/build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh "$@"
status=0
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --parallel "$(nproc)" || status=$?
[ "${SKIP_WINDOWS_TESTS:-0}" = 1 ] || bash scripts/test-windows.sh || status=$?
exit "$status"
