#!/usr/bin/env bash
# Builds Pellmora and starts it. config.ini is read from (and, on the first
# start, copied from config.sample.ini into) the folder this is run from.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/build.sh"
[ -e config.ini ] || [ -e config.sample.ini ] || cp "$here/config.sample.ini" .
exec "$here/${BUILD_DIR:-build}/app/pellmora" "$@"
