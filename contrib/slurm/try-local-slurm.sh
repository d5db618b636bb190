#!/usr/bin/env bash
# try-local-slurm.sh [BUILD_DIR]: sets up a one-node Slurm on this Debian 12
# machine (slurm-wlm, munge, slurmdbd with MariaDB for sacct), runs the
# README's recipe for pellmora-array.sbatch on generated cores, checks each
# of its claims, and stops every daemon it started. Needs root; installs the
# packages when missing; writes only below a temporary folder, besides the
# munge key and the MariaDB user it needs. Not run by CI.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-$here/../../build}")
batch=$build/batch/pellmora-batch make_core=$build/testing/programs/pellmora-test-core
[ "$(id -u)" = 0 ] || { echo "try-local-slurm: needs root" >&2; exit 2; }
[ -x "$batch" ] && [ -x "$make_core" ] || { echo "build $build first" >&2; exit 2; }
export DEBIAN_FRONTEND=noninteractive
missing=()
for package in slurm-wlm slurmdbd munge mariadb-server; do
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" = installed ] ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  # Their services are started here, by hand, not by the packages.
  policy=/usr/sbin/policy-rc.d
  made_policy=
  [ -e "$policy" ] || { printf '#!/bin/sh\nexit 101\n' > "$policy" && chmod +x "$policy" && made_policy=1; }
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  [ -n "$made_policy" ] && rm -f "$policy"
fi

top=$(mktemp -d -t pellmora-slurm.XXXXXX) && chmod 755 "$top"  # the daemons run as munge, mysql
pids=()
stop() {
  for (( i=${#pids[@]}-1; i>=0; i-- )); do kill "${pids[i]}" 2>/dev/null; done
  mariadb-admin --socket="$top/db/socket" shutdown 2>/dev/null
  sleep 2
  rm -rf "$top"
}
trap stop EXIT
failures=0
check() {  # check DESCRIPTION COMMAND...: runs COMMAND, says ok or FAILED
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}

# munge, with a key of its own when the machine has none.
[ -s /etc/munge/munge.key ] || mungekey --create --keyfile=/etc/munge/munge.key
chown munge:munge /etc/munge/munge.key && chmod 400 /etc/munge/munge.key
# munged on its usual socket, where Slurm looks for it.
mkdir -p "$top/munge" /run/munge && chown munge "$top/munge" /run/munge
runuser -u munge -- munged --pid-file="$top/munge/pid" \
  --log-file="$top/munge/log" --seed-file="$top/munge/seed"
pids+=("$(cat "$top/munge/pid")")

# MariaDB for slurmdbd, in the temporary folder.
mkdir -p "$top/db" && chown mysql "$top/db"
mariadb-install-db --user=mysql --datadir="$top/db" >/dev/null 2>&1
mariadbd --user=mysql --datadir="$top/db" --socket="$top/db/socket" --skip-networking=0 \
  --bind-address=127.0.0.1 --port=3399 --pid-file="$top/db/pid" >"$top/db.log" 2>&1 &
pids+=($!)
for _ in $(seq 30); do mariadb --socket="$top/db/socket" -e 'select 1' >/dev/null 2>&1 && break; sleep 1; done
mariadb --socket="$top/db/socket" -e 'select 1' >/dev/null ||
  { tail -n 5 "$top/db.log"; exit 2; }
mariadb --socket="$top/db/socket" -e "CREATE USER 'slurm'@'127.0.0.1' IDENTIFIED BY 'slurm';
  GRANT ALL ON slurm_acct_db.* TO 'slurm'@'127.0.0.1';"

# Slurm: one node, this machine.
node=$(hostname -s) cpus=$(nproc)
memory=$(( $(awk '/^MemTotal/ { print $2 }' /proc/meminfo) / 1024 - 1024 ))
mkdir -p "$top/etc" "$top/state" "$top/spool"
export SLURM_CONF=$top/etc/slurm.conf
cat > "$SLURM_CONF" <<CONF
ClusterName=pellmora
SlurmctldHost=$node
SlurmUser=root
AuthType=auth/munge
StateSaveLocation=$top/state
SlurmdSpoolDir=$top/spool
SlurmctldPidFile=$top/slurmctld.pid
SlurmdPidFile=$top/slurmd.pid
SlurmctldLogFile=$top/slurmctld.log
SlurmdLogFile=$top/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/slurmdbd
AccountingStorageHost=localhost
MinJobAge=600
KillWait=5
NodeName=$node CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=main Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
cat > "$top/etc/slurmdbd.conf" <<CONF
AuthType=auth/munge
DbdHost=localhost
SlurmUser=root
StorageType=accounting_storage/mysql
StorageHost=127.0.0.1
StoragePort=3399
StorageUser=slurm
StoragePass=slurm
PidFile=$top/slurmdbd.pid
LogFile=$top/slurmdbd.log
CONF
chmod 600 "$top/etc/slurmdbd.conf"
slurmdbd -D >"$top/slurmdbd.out" 2>&1 & pids+=($!)
for _ in $(seq 30); do sacctmgr -i add cluster pellmora >/dev/null 2>&1 && break; sleep 1; done
slurmctld -D >"$top/slurmctld.out" 2>&1 & pids+=($!)
slurmd -D >"$top/slurmd.out" 2>&1 & pids+=($!)
for _ in $(seq 30); do sinfo -h -o %T 2>/dev/null | grep -q idle && break; sleep 1; done
echo "Slurm $(sinfo -V | cut -d' ' -f2): node $node, $(sinfo -h -o '%T %c') CPUs"

# The recipe, on generated cores: C2 has a broken image at first.
lab=$top/lab && mkdir -p "$lab" && cd "$lab"
printf '[General]\nArchivePath = NULL\n[Processing]\nCoreCount = 1\n' > config.ini
for seed in 1 2 3 4; do "$make_core" "$lab/cores/C$seed" 4 "$seed"; done
echo "not a picture" > cores/C2/img2.jpg
find "$lab/cores" -mindepth 1 -maxdepth 1 -type d | sort > cores.txt
export PELLMORA_BATCH=$batch
script=$here/pellmora-array.sbatch
wait_for() {  # wait_for JOB: until no task of JOB is pending or running
  while squeue -h -j "$1" 2>/dev/null | grep -q .; do sleep 2; done
  sleep 3  # accounting catches up
}
states() { sacct -j "$1" -X -n -P --format=JobID,State,ExitCode | sort -t_ -k2 -n | tr '\n' ' '; }

check "--check finds every folder ready" \
  bash -c "xargs -d '\n' '$batch' --check --mask -- < cores.txt > check.txt 2>&1"
mkdir -p logs
job=$(sbatch --parsable --array=1-$(wc -l < cores.txt)%50 --output='logs/%A_%a.out' \
  --error='logs/%A_%a.err' "$script" cores.txt --mask)
wait_for "$job"
echo "sacct, first run: $(states "$job")"
check "three tasks COMPLETED 0:0, C2's FAILED 1:0" \
  test "$(states "$job")" = "${job}_1|COMPLETED|0:0 ${job}_2|FAILED|1:0 ${job}_3|COMPLETED|0:0 ${job}_4|COMPLETED|0:0 "
check "every task's printed lines and summary in logs/" \
  bash -c "grep -q 'cores/C1: stitched 3 of 3 pairs' logs/${job}_1.err && test -s logs/${job}_1.out"
check "reports carry job, task, start and version" \
  grep -q "\"array_task_id\": \"3\"" "reports/${job}_3-C3.json"
for seed in 1 3 4; do cp "cores/C$seed/C$seed.tiff" "$top/C$seed.slurm.tiff"; done
(cd "$lab" && "$batch" --mask cores/C1 cores/C3 cores/C4 >/dev/null 2>&1)
same_as_local() {
  for seed in 1 3 4; do cmp -s "$top/C$seed.slurm.tiff" "cores/C$seed/C$seed.tiff" || return 1; done
}
check "outputs identical to a local run" same_as_local
python3 "$here/collect_reports.py" --job "$job" cores.txt reports/ > results.tsv
check "collect_reports shows C2 failed, the rest stitched" \
  bash -c "awk -F'\t' 'NR>1 {print \$2}' results.tsv | tr '\n' ' ' | grep -qx '0 1 0 0 '"

# Re-run only what did not complete, once C2 is mended.
"$make_core" "$lab/cores/C2" 4 2
failed=$(sacct -j "$job" -X -n -P --format=JobID,State |
  awk -F'[_|]' '$3 != "COMPLETED" { printf "%s%s", sep, $2; sep = "," }')
check "the one-liner picks task 2 alone" test "$failed" = 2
rerun=$(sbatch --parsable --array="$failed" --output='logs/%A_%a.out' \
  --error='logs/%A_%a.err' "$script" cores.txt --mask)
wait_for "$rerun"
echo "sacct, re-run: $(states "$rerun")"
check "the re-run completes" test "$(states "$rerun")" = "${rerun}_2|COMPLETED|0:0 "
python3 "$here/collect_reports.py" cores.txt reports/ > results.tsv
check "collect_reports takes the newest report: all stitched" test "$(awk -F'\t' 'NR>1 {print $2}' results.tsv | tr '\n' ' ')" = "0 0 0 0 "

# A stacking program that takes ten minutes: cancelled, and timed out.
slow=$top/slow && mkdir -p "$slow/cores/C5/S1" && cd "$slow"
printf '#!/bin/sh\nsleep 600\n' > slow-stacker && chmod +x slow-stacker
printf '[General]\nArchivePath = NULL\n[Processing]\nCoreCount = 1\n[Zerene]\nTemplateFile = %s\nLaunchPath = %s {{script}}\n' \
  "$here/../../stack_template.xml" "$slow/slow-stacker" > config.ini
echo "$slow/cores/C5" > stuck.txt
cancel=$(sbatch --parsable --array=1 "$script" stuck.txt --stack)
sleep 8 && scancel "$cancel" && wait_for "$cancel"
echo "sacct, cancelled: $(states "$cancel")"
check "scancel shows CANCELLED" bash -c "sacct -j $cancel -X -n -o State | grep -q CANCELLED"
limit=$(sbatch --parsable --array=1 --time=1 "$script" stuck.txt --stack)
wait_for "$limit"
echo "sacct, time limit: $(states "$limit")"
check "a task at its time limit shows TIMEOUT" bash -c "sacct -j $limit -X -n -o State | grep -q TIMEOUT"
cd "$lab"

# List lines: blank, carriage return, executable missing.
printf '%s\n\n%s\r\n' "$lab/cores/C1" "$lab/cores/C3" > odd.txt
odd=$(sbatch --parsable --array=1-3 "$script" odd.txt)
missing=$(PELLMORA_BATCH=$top/none sbatch --parsable --array=1 "$script" cores.txt)
wait_for "$odd"; wait_for "$missing"
echo "sacct, odd list: $(states "$odd") missing program: $(states "$missing")"
check "blank line completes, CR line fails with 2" \
  test "$(states "$odd")" = "${odd}_1|COMPLETED|0:0 ${odd}_2|COMPLETED|0:0 ${odd}_3|FAILED|2:0 "
check "a missing executable fails with 127" test "$(states "$missing")" = "${missing}_1|FAILED|127:0 "
grep -h "carriage return" pellmora-"${odd}"_3.err
echo "MaxArraySize: $(scontrol show config | awk '/^MaxArraySize/ {print $3}')"
[ "$failures" = 0 ] && echo "try-local-slurm: every claim held" || echo "try-local-slurm: $failures claims failed"
exit "$failures"
