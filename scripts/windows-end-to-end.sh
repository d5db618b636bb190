#!/usr/bin/env bash
# windows-end-to-end.sh WINDOWS_BUILD: runs the Windows build's pellmora-batch
# under Wine on generated cores (one plain, one masked with a scale image
# under a name with Latin letters beyond ASCII, one with Japanese letters,
# one stacked by pellmora-stack.exe), and the Linux programs built with the
# brute-force matcher (Windows' matcher) on copies of the same cores, then
# compares: the TIFFs byte for byte, the logs line for line (the Windows log
# with CR LF line ends and \ between the folders), the archives' entries
# (UTF-8 names with the UTF-8 flag, same contents). Wine's settings
# (WINEPREFIX, a running server) come from the caller, scripts/test-windows.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
windows_build=$(cd "${1:?usage: windows-end-to-end.sh WINDOWS_BUILD}" && pwd)
linux_build=$(dirname "$windows_build")/linux-brute-force
wine=/usr/lib/wine/wine64

say() { echo "windows end-to-end: $*" >&2; }

say "building the Linux programs with the brute-force matcher in $linux_build"
bash "$root/scripts/install-deps.sh" --headless
cmake -S "$root" -B "$linux_build" -G Ninja -DPELLMORA_BUILD_GUI=OFF \
  -DPELLMORA_BUILD_TESTS=OFF -DPELLMORA_BRUTE_FORCE_MATCHER=ON >/dev/null
cmake --build "$linux_build" --parallel "${PELLMORA_WINDOWS_JOBS:-$(nproc)}" --target pellmora-batch pellmora-stack >/dev/null

work=$windows_build/end-to-end
rm -rf "$work"
mkdir -p "$work/cores"
cd "$work/cores"
# The cores, made by the Windows test core program under ASCII names.
make_core() { "$wine" "$windows_build/testing/programs/pellmora-test-core.exe" "$@" >/dev/null; }
make_core plain 5 1
make_core latin 4 2
make_core japanese 4 3
make_core first 3 4
make_core second 3 5
mv latin "Kern Ø-12 déjà vu"
mv japanese "コア試料 第12号"
cp first/img1.jpg scale.jpg
# A core of stack folders: two exposures of each position.
for position in 1 2 3; do
  mkdir -p "stacked/pos $position"
  cp "first/img$position.jpg" "stacked/pos $position/e0.jpg"
  cp "second/img$position.jpg" "stacked/pos $position/e1.jpg"
done
rm -rf first second

# The same working folder for both: config.ini, the stack template and the
# archive folder, with the stacking program of the build at hand.
setup() {  # FOLDER INSTALL LAUNCH
  mkdir -p "$1/archives"
  cp -r "$work/cores/." "$1/"
  cp "$root/stack_template.xml" "$1/"
  sed -e "s|^Install =.*|Install = $2|" -e "s|^LaunchPath =.*|LaunchPath = $3|" \
    "$root/config.sample.ini" >"$1/config.ini"
}
setup "$work/linux" "$linux_build/stacker" '{{Install}}pellmora-stack {{script}}'
setup "$work/windows" "Z:$windows_build/stacker" '"{{Install}}pellmora-stack.exe" "{{script}}"'

runs=(
  "plain|--archive"
  "Kern Ø-12 déjà vu|--mask --scale scale.jpg --archive"
  "コア試料 第12号|--archive"
  "stacked|--stack"
)
status=0
for run in "${runs[@]}"; do
  core=${run%%|*}
  read -r -a options <<<"${run#*|}"
  say "$core: ${options[*]}"
  linux_status=0 windows_status=0
  (cd "$work/linux" && "$linux_build/batch/pellmora-batch" "${options[@]}" "$core") \
    >"$work/linux/$core.out" 2>&1 || linux_status=$?
  (cd "$work/windows" && "$wine" "$windows_build/batch/pellmora-batch.exe" "${options[@]}" "$core") \
    >"$work/windows/$core.out" 2>&1 || windows_status=$?
  if [ "$linux_status" != 0 ] || [ "$windows_status" != "$linux_status" ]; then
    say "$core: exit status $windows_status on Windows, $linux_status on Linux" \
        "(outputs: $work/{linux,windows}/$core.out)"
    status=1
    continue
  fi
  /usr/bin/python3 "$root/scripts/compare_windows_outputs.py" \
    "$work/linux" "$work/windows" "$core" || status=1
done
[ "$status" = 0 ] && say "the Windows programs' outputs are the Linux programs'"
exit "$status"
