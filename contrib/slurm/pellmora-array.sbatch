#!/usr/bin/env bash
# Stitches many core folders on a Slurm cluster: one pellmora-batch run per
# core folder, as one task of a job array. CORE_LIST holds one core folder
# path per line; task N takes line N. Further arguments go to pellmora-batch.
#
#   find /data/cores -mindepth 1 -maxdepth 1 -type d | sort > cores.txt
#   sbatch --array=1-$(wc -l < cores.txt)%50 pellmora-array.sbatch cores.txt --mask
#
# Submit from the folder that holds config.ini (the job runs there). Each
# task writes reports/<task>-<core name>.json and its output to
# pellmora-<job>_<task>.out / .err in that folder; the stitched image and the
# batch log go into the core folder itself. The task's exit status is
# pellmora-batch's: 0 all stitched, 1 a stage or pair failed, 2 bad command
# line or config.ini, 143 stopped by Slurm (time limit or scancel).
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
core=$(sed -n "${task}p" "$list")
if [ -z "$core" ]; then
  echo "no core folder on line $task of $list" >&2
  exit 2
fi
name=$(basename "$core")
mkdir -p reports
exec "${PELLMORA_BATCH:-pellmora-batch}" \
  --report "reports/${task}-${name}.json" "$@" -- "$core"
