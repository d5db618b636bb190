#!/usr/bin/env bash
# Builds Pellmora and runs every test, then the Windows tests of the code
# that calls the Windows API under Wine (scripts/test-windows-pieces.sh)
# unless SKIP_WINDOWS_TESTS=1. Arguments go to
# CMake's configure step, as for scripts/build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh "$@"
status=0
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --parallel "$(nproc)" || status=$?
[ "${SKIP_WINDOWS_TESTS:-0}" = 1 ] || bash scripts/test-windows-pieces.sh || status=$?
exit "$status"
