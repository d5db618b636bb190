#!/usr/bin/env bash
# pellmora-array.sbatch without Slurm: each task is the script run with
# SLURM_ARRAY_TASK_ID set, as slurmd runs it. Checks how it reads the list
# (line N, blank lines, carriage returns, lines longer than a path, lines
# past the end, task ids that are no line number), the setup hook, and the
# exit status of a missing executable.
#   array_script_test.sh PELLMORA_BATCH PELLMORA_TEST_CORE
set -uo pipefail
batch=$1 make_core=$2
script=$(cd "$(dirname "$0")" && pwd)/pellmora-array.sbatch
work=$(mktemp -d) && trap 'rm -rf "$work"' EXIT
cd "$work"
printf '[General]\nArchivePath = NULL\n[Processing]\nCoreCount = 1\n' > config.ini
"$make_core" cores/C1 3 && "$make_core" cores/C3 3 1 >/dev/null
printf '%s\n\n%s\r\n%s\n' "$work/cores/C1" "$work/cores/C3" \
  "$work/$(head -c 200000 /dev/zero | tr '\0' x)" > cores.txt
failures=0

# expect TASK STATUS TEXT: task TASK ends with STATUS, TEXT on standard error.
expect() {
  local status
  SLURM_ARRAY_JOB_ID=77 SLURM_ARRAY_TASK_ID=$1 PELLMORA_BATCH=${PELLMORA_BATCH:-$batch} \
    bash "$script" cores.txt --mask > out.txt 2> err.txt
  status=$?
  if [ "$status" != "$2" ] || ! grep -qF -- "$3" err.txt; then
    echo "task $1: status $status (expected $2), standard error:" >&2
    cat err.txt >&2
    failures=$((failures + 1))
  fi
}

expect 1 0 "cores/C1: stitched 2 of 2 pairs"
[ -s cores/C1/C1.tiff ] && grep -q '"mask": true' reports/77_1-C1.json ||
  { echo "task 1 left no image or report" >&2; failures=$((failures + 1)); }
expect 2 2 "line 2 of cores.txt is blank: no core folder"
expect 3 2 "line 3 of cores.txt ends in a carriage return"
expect 4 2 "line 4 of cores.txt is $((${#work} + 200001)) bytes long, longer than any path"
expect 5 2 "no line 5 in cores.txt, which has 4 lines"
expect 0 2 "task id 0 is no line number of cores.txt"
PELLMORA_SETUP='echo "setting up for $SLURM_ARRAY_TASK_ID" >&2' \
  expect 1 0 "setting up for 1"
PELLMORA_BATCH=$work/missing expect 1 127 "missing"
[ "$failures" = 0 ] && echo "pellmora-array.sbatch: every case as expected"
exit "$failures"
