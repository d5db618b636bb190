#!/usr/bin/env bash
# Where the CPU-seconds of one stitch go: runs pellmora-batch on a core folder
# pinned to the CPUs given (as taskset takes them), samples it with perf, and
# prints the CPU-seconds of each library (its share of the samples times the
# run's measured CPU-seconds), then the program's own busiest functions.
#
#   profile_by_library.sh CPUS CORE_FOLDER [PELLMORA_BATCH]
#
# PELLMORA_BATCH defaults to build/batch/pellmora-batch. The run's config.ini
# (the sample's settings) and perf's data stay in a temporary folder; the core folder gets the TIFF
# and the log as from any stitch.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: profile_by_library.sh CPUS CORE_FOLDER [PELLMORA_BATCH]" >&2
  exit 2
fi
cpus=$1
core=$(realpath "$2")
program=$(realpath "${3:-build/batch/pellmora-batch}")
command -v perf >/dev/null || {
  echo "perf is missing: scripts/install-deps.sh installs it (linux-perf)" >&2
  exit 1
}
sample=$(realpath "$(dirname "$0")/../../config.sample.ini")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
cp "$sample" config.ini
# Exit status 1 (a failed or suspect pair) still makes a complete profile.
status=0
/usr/bin/time -f "%e %U %S" -o times.txt taskset -c "$cpus" \
  perf record -q -F 499 -o perf.data -- "$program" "$core" >/dev/null 2>&1 ||
  status=$?
[ "$status" -le 1 ] || { echo "pellmora-batch failed ($status)" >&2; exit 1; }
read -r wall user system < times.txt
cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')
printf 'CPUs %s: %.2f s wall, %.1f CPU-s (%.1f user, %.1f system)\n' \
  "$cpus" "$wall" "$cpu" "$user" "$system"
printf '%-36s %7s %8s\n' library share CPU-s
perf report -i perf.data --no-children --sort dso --stdio 2>/dev/null |
  awk -v cpu="$cpu" '/^ *[0-9.]+%/ {
      share = $1; sub(/%/, "", share)
      if (share >= 0.1) printf "%-36s %6.1f%% %8.2f\n", $2, share, share * cpu / 100
    }'
echo "busiest functions of $(basename "$program"):"
perf report -i perf.data --no-children --dsos "$(basename "$program")" \
  --sort sym --stdio 2>/dev/null |
  awk -v cpu="$cpu" '/^ *[0-9.]+%/ && n < 8 {
      share = $1; sub(/%/, "", share); $1 = ""; $2 = ""
      printf "  %6.2f CPU-s %s\n", share * cpu / 100, substr($0, 1, 90); n++
    }'
