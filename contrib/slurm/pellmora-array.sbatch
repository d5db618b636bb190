#!/usr/bin/env bash
# Stitches many core folders on a Slurm cluster: one pellmora-batch run per
# core folder, as one task of a job array. CORE_LIST holds one core folder
# path per line; task N takes line N (a blank line, a line longer than any
# path and a line ending in a carriage return are refused, as
# pellmora-batch --check refuses them). Further arguments go to
# pellmora-batch.
#
#   find /data/cores -mindepth 1 -maxdepth 1 -type d | sort > cores.txt
#   sbatch --array=1-$(wc -l < cores.txt)%50 pellmora-array.sbatch cores.txt --mask
#
# Submit from the folder that holds config.ini (the job runs there). Each
# task writes reports/<job>_<task>-<core name>.json and its output to
# pellmora-<job>_<task>.out / .err in that folder (sbatch --output and
# --error choose others, e.g. logs/, which must exist); the stitched image
# and the batch log go into the core folder itself. PELLMORA_BATCH names the
# executable when it is not on PATH; PELLMORA_SETUP holds shell commands run
# first, e.g. "module load pellmora". The task's exit status:
#   0    every stage succeeded and every pair was stitched
#   1    a stage or a pair failed
#   2    bad command line, config.ini, core list line or task id
#   127  pellmora-batch not found (PATH, PELLMORA_BATCH, PELLMORA_SETUP)
#   143  stopped by Slurm (time limit or scancel)
#SBATCH --job-name=pellmora
#SBATCH --cpus-per-task=4
#SBATCH --mem=8G
#SBATCH --time=01:00:00
#SBATCH --output=pellmora-%A_%a.out
#SBATCH --error=pellmora-%A_%a.err
set -euo pipefail

list=${1:?usage: sbatch --array=1-N pellmora-array.sbatch CORE_LIST [OPTION]...}
shift
task=${SLURM_ARRAY_TASK_ID:?run this script as a job array (sbatch --array)}
job=${SLURM_ARRAY_JOB_ID:?run this script as a job array (sbatch --array)}
if ! [[ $task =~ ^[1-9][0-9]*$ ]]; then
  echo "task id $task is no line number of $list: array task ids count" \
       "lines from 1 (sbatch --array=1-N)" >&2
  exit 2
fi
lines=$(awk 'END { print NR }' "$list")
if [ "$task" -gt "$lines" ]; then
  echo "no line $task in $list, which has $lines lines" >&2
  exit 2
fi
core=$(sed -n "${task}p" "$list")
if [[ $core == *$'\r' ]]; then
  echo "line $task of $list ends in a carriage return (Windows line ends);" \
       "convert the list first: sed -i 's/\r\$//' $list" >&2
  exit 2
fi
if [[ -z ${core//[[:space:]]/} ]]; then
  echo "line $task of $list is blank: no core folder; remove blank lines" \
       "first: sed -i '/^[[:space:]]*\$/d' $list" >&2
  exit 2
fi
longest=$(getconf PATH_MAX / 2>/dev/null || echo 4096)
length=$(LC_ALL=C; echo "${#core}")
if [ "$length" -ge "$longest" ]; then
  echo "line $task of $list is $length bytes long, longer than any path" \
       "($longest bytes at most): not a core folder" >&2
  exit 2
fi
if [ -n "${PELLMORA_SETUP:-}" ]; then
  set +u  # module scripts often read variables that are not set
  eval "$PELLMORA_SETUP"
  set -u
fi
name=$(basename "$core")
mkdir -p reports
exec "${PELLMORA_BATCH:-pellmora-batch}" \
  --report "reports/${job}_${task}-${name}.json" "$@" -- "$core"
