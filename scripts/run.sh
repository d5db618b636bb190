#!/usr/bin/env bash
# Builds the window program and the stacking program (not the tests) and
# starts the window program. The set-up shows short progress lines; the
# package manager's and the build's own output go to a log file it names.
# config.ini is read from (and, on the first start, copied from
# config.sample.ini into) the folder this is run from.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-build}
# A relative BUILD_DIR is taken from the repository, as build.sh takes it.
[[ $build_dir = /* ]] || build_dir=$here/$build_dir
program=$build_dir/app/pellmora
mkdir -p "$build_dir"
log=$build_dir/setup.log
: > "$log"

# Ends the set-up after a failed step, with the end of the log.
fail() {
  echo "Pellmora: $1 failed; the last lines of $log:" >&2
  tail -n 20 "$log" >&2
  exit 1
}

# Copies the build's output into the log and shows how far it is: one line
# per tenth on a terminal that is overwritten, or one line per tenth else.
show_progress() {
  local shown=-1 line percent
  while IFS= read -r line; do
    printf '%s\n' "$line" >> "$log"
    [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]] || continue
    percent=$((BASH_REMATCH[1] * 100 / BASH_REMATCH[2]))
    ((percent / 10 != shown / 10)) || continue
    shown=$percent
    if [ -t 2 ]; then
      printf '\rPellmora: building %s: %3d%%' "$1" "$percent" >&2
    else
      echo "Pellmora: building $1: $percent%" >&2
    fi
  done
  if [ -t 2 ] && ((shown >= 0)); then echo >&2; fi
}

echo "Pellmora: installing build dependencies, if any are missing" \
     "(details in $log)" >&2
bash "$here/scripts/install-deps.sh" >> "$log" 2>&1 || fail "installing build dependencies"
if [ ! -e "$program" ]; then
  echo "Pellmora: building for the first time: about a minute on 4 CPUs" \
       "(later starts rebuild only what changed)" >&2
fi
for target in pellmora pellmora-stack; do
  BUILD_TARGET=$target bash "$here/scripts/build.sh" 2>&1 |
    show_progress "$target" || fail "building $target"
done
echo "Pellmora: starting" >&2
# The sample configuration runs the stacking program by its name alone.
export PATH="$build_dir/stacker:$PATH"
if [ ! -e config.ini ]; then
  # First start here: the program copies the sample, which names a stack
  # template and an archive folder in the working directory.
  [ -e config.sample.ini ] || cp "$here/config.sample.ini" .
  [ -e stack_template.xml ] || cp "$here/stack_template.xml" .
  mkdir -p archives
fi
exec "$program" "$@"
