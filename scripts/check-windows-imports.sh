#!/usr/bin/env bash
# Checks that every Windows program in the folders given imports only DLLs
# that Windows itself ships (those that mingw-w64's Windows API has an import
# library for), so that a library linked as a DLL by mistake shows here and
# not only on a PC without it: Wine brings DLLs of its own, zlib1.dll among
# them, that would hide it.
set -euo pipefail
sysroot_lib=/usr/x86_64-w64-mingw32/lib
status=0
while IFS= read -r -d '' program; do
  while read -r dll; do
    name=$(echo "${dll%.*}" | tr '[:upper:]' '[:lower:]')
    if [ ! -e "$sysroot_lib/lib$name.a" ]; then
      echo "$program imports $dll, which is not part of Windows" >&2
      status=1
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\s*DLL Name: //p')
done < <(find "$@" -name wineprefix -prune -o -name '*.exe' -type f -print0)
exit "$status"
