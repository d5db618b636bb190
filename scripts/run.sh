#!/usr/bin/env bash
# Builds the window program and the stacking program (not the tests) and
# starts the window program.
# config.ini is read from (and, on the first start, copied from
# config.sample.ini into) the folder this is run from.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
program=$here/${BUILD_DIR:-build}/app/pellmora
if [ ! -e "$program" ]; then
  echo "Building Pellmora for the first time: about a minute on 4 CPUs" \
       "(later starts rebuild only what changed)..." >&2
fi
BUILD_TARGET=pellmora bash "$here/scripts/build.sh"
BUILD_TARGET=pellmora-stack bash "$here/scripts/build.sh"
# The sample configuration runs the stacking program by its name alone.
export PATH="$here/${BUILD_DIR:-build}/stacker:$PATH"
if [ ! -e config.ini ]; then
  # First start here: the program copies the sample, which names a stack
  # template and an archive folder in the working directory.
  [ -e config.sample.ini ] || cp "$here/config.sample.ini" .
  [ -e stack_template.xml ] || cp "$here/stack_template.xml" .
  mkdir -p archives
fi
exec "$program" "$@"
