#!/usr/bin/env bash
# windows-end-to-end.sh WINDOWS_BUILD: runs the Windows build's pellmora-batch
# under Wine on generated cores, and the Linux programs built with the
# brute-force matcher (Windows' matcher) on copies of the same cores, then
# compares: the TIFFs, QC pictures and stacked images byte for byte, the
# logs and stack scripts line for line (the Windows ones with CR LF line
# ends and \ between the folders), the archives' entries (UTF-8 names with
# the UTF-8 flag, same contents), and what a scan prints. The cores, made by
# the Windows pellmora-test-core under their own names: one plain; one
# drifting down, stitched with a mask and a scale image, under a name with
# Latin letters beyond ASCII; one vertical core climbing, with its QC
# picture, under a name with Japanese letters; and a core of stack folders
# under a name with both, scanned, then stacked through pellmora-stack.exe
# and archived. Wine's settings (WINEPREFIX, a running server) come from the
# caller, scripts/test-windows.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
windows_build=$(cd "${1:?usage: windows-end-to-end.sh WINDOWS_BUILD}" && pwd)
# Beside the Linux build folder, at its depth in the checkout: ccache takes
# the paths relative to the build folder, so that the objects the matcher
# leaves alone are found in the cache.
linux_build=$(dirname "$windows_build")-linux-brute-force
wine=/usr/lib/wine/wine64

say() { echo "windows end-to-end: $*" >&2; }

say "building the Linux programs with the brute-force matcher in $linux_build"
BUILD_DIR=$linux_build BUILD_TARGET="pellmora-batch pellmora-stack" \
  BUILD_JOBS=${PELLMORA_WINDOWS_JOBS:-$(nproc)} bash "$root/scripts/build.sh" \
  -DPELLMORA_BUILD_GUI=OFF -DPELLMORA_BUILD_TESTS=OFF \
  -DPELLMORA_BRUTE_FORCE_MATCHER=ON >/dev/null

latin="Kern Ø-12 déjà vu"
japanese="コア試料 第12号"
stacked="Stapel Ø-7 積層"
work=$windows_build/end-to-end
rm -rf "$work"
mkdir -p "$work/cores"
cd "$work/cores"
make_core() { "$wine" "$windows_build/testing/programs/pellmora-test-core.exe" "$@" >/dev/null; }
make_core plain 5 1
make_core "$latin" 4 2 --drift 6
make_core "$japanese" 4 3 --drift -5 --vertical
make_core exposures-a 3 4
make_core exposures-b 3 5
cp plain/img1.jpg scale.jpg
# A core of stack folders: two exposures of each position, three of the
# second, which the scan reports.
for position in 1 2 3; do
  mkdir -p "$stacked/pos $position"
  cp "exposures-a/img$position.jpg" "$stacked/pos $position/e0.jpg"
  cp "exposures-b/img$position.jpg" "$stacked/pos $position/e1.jpg"
done
cp exposures-a/img1.jpg "$stacked/pos 2/e2.jpg"
rm -rf exposures-a exposures-b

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
  "$latin|--mask --scale scale.jpg --archive"
  "$japanese|--vertical --qc --archive"
  "$stacked|--scan"
  "$stacked|--stack --archive"
)
status=0
for run in "${runs[@]}"; do
  core=${run%%|*}
  read -r -a options <<<"${run#*|}"
  say "$core: ${options[*]}"
  printed="$core ${options[0]#--}.out"
  linux_status=0 windows_status=0
  (cd "$work/linux" && "$linux_build/batch/pellmora-batch" "${options[@]}" "$core") \
    >"$work/linux/$printed" 2>"$work/linux/$printed.err" || linux_status=$?
  (cd "$work/windows" && "$wine" "$windows_build/batch/pellmora-batch.exe" "${options[@]}" "$core") \
    >"$work/windows/$printed" 2>"$work/windows/$printed.err" || windows_status=$?
  if [ "$linux_status" != 0 ] || [ "$windows_status" != "$linux_status" ]; then
    say "$core: exit status $windows_status on Windows, $linux_status on Linux" \
        "(outputs: $work/{linux,windows}/$printed{,.err})"
    status=1
    continue
  fi
  if [ "${options[0]}" = --scan ]; then
    /usr/bin/python3 "$root/scripts/compare_windows_outputs.py" --printed \
      "$work/linux" "$work/windows" "$printed" || status=1
  else
    /usr/bin/python3 "$root/scripts/compare_windows_outputs.py" \
      "$work/linux" "$work/windows" "$core" || status=1
  fi
done
[ "$status" = 0 ] && say "the Windows programs' outputs are the Linux programs'"
exit "$status"
