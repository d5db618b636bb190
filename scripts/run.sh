#!/usr/bin/env bash
# Builds Pellmora and starts it. config.ini is read from (and, on the first
# start, copied from config.sample.ini into) the folder this is run from.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/build.sh"
if [ ! -e config.ini ]; then
  # First start here: the program copies the sample, which names a stack
  # template and an archive folder in the working directory.
  [ -e config.sample.ini ] || cp "$here/config.sample.ini" .
  [ -e stack_template.xml ] || cp "$here/stack_template.xml" .
  mkdir -p archives
fi
exec "$here/${BUILD_DIR:-build}/app/pellmora" "$@"
