#!/usr/bin/env bash
# Builds Pellmora and runs every test, then cross-builds the GUI-free
# programs and tests for Windows and runs them under Wine
# (scripts/test-windows.sh) unless SKIP_WINDOWS_TESTS=1. Arguments go to
# CMake's configure step, as for scripts/build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
# The Windows libraries, built only when the cache lacks them, are built
# beside the Linux build and its tests, at the lowest priority: they take
# the CPUs the build and the tests leave idle, and the tests' time limits
# see no slower machine. scripts/test-windows.sh waits for them. The
# packages first, so that only one apt-get runs.
libraries=""
if [ "${SKIP_WINDOWS_TESTS:-0}" != 1 ]; then
  bash scripts/install-deps.sh --windows
  # In a session of its own, ended with this script. Linux weighs a session
  # (its autogroup) by the group's own nice value, not by its processes':
  # the group is made the lowest too, or it would take half the CPUs.
  setsid bash -c 'echo 19 2>/dev/null >/proc/self/autogroup
                  exec nice -n 19 bash scripts/test-windows.sh --libraries-only' &
  libraries=$!
  trap 'kill -- -"$libraries" 2>/dev/null || true' EXIT
fi
bash scripts/build.sh "$@"
status=0
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --parallel "$(nproc)" || status=$?
if [ -n "$libraries" ]; then
  # A failure is told again, with its log, by the Windows tests' own build.
  wait "$libraries" || true
  bash scripts/test-windows.sh || status=$?
fi
exit "$status"
