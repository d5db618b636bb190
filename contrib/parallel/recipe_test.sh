#!/usr/bin/env bash
# The README's recipe for GNU parallel on one machine, run on three small
# cores, one of which fails at first: the job log records the failure, and
# --resume-failed then runs that core alone. Skipped (77) without parallel.
#   recipe_test.sh PELLMORA_BATCH PELLMORA_TEST_CORE COLLECT_REPORTS
set -uo pipefail
command -v parallel >/dev/null || { echo "GNU parallel not installed"; exit 77; }
batch_folder=$(cd "$(dirname "$1")" && pwd) make_core=$2 collect=$3
work=$(mktemp -d) && trap 'rm -rf "$work"' EXIT
cd "$work"
export PATH=$batch_folder:$PATH
printf '[General]\nArchivePath = NULL\n[Processing]\nCoreCount = 1\n' > config.ini
for seed in 1 2 3; do "$make_core" "$work/cores/C$seed" 3 "$seed"; done
echo "not a picture" > cores/C2/img2.jpg
find "$work/cores" -mindepth 1 -maxdepth 1 -type d | sort > cores.txt
fail() { echo "$*" >&2; exit 1; }

# The recipe, as the README gives it.
recipe() {
  mkdir -p reports logs
  parallel --joblog pellmora.joblog --resume-failed -j 4 \
    'pellmora-batch --mask --report reports/{#}-{/}.json -- {} > logs/{#}.out 2> logs/{#}.err' \
    :::: cores.txt
}

recipe && fail "the first run should fail on C2"
exit_values=$(awk 'NR > 1 { print $1, $7 }' pellmora.joblog | sort)
[ "$exit_values" = $'1 0\n2 1\n3 0' ] || fail "job log after the first run: $exit_values"
"$make_core" "$work/cores/C2" 3 2
recipe || fail "the second run should succeed"
[ "$(awk 'NR > 1' pellmora.joblog | wc -l)" = 4 ] || fail "resumed more than the failed core"
for core in C1 C2 C3; do
  [ -s "cores/$core/$core.tiff" ] || fail "no image for $core"
done
python3 "$collect" cores.txt reports/ > results.tsv || fail "collected: $(cat results.tsv)"
echo "GNU parallel recipe: C2 failed, resumed alone, all three stitched"
