#!/usr/bin/env bash
# The Windows window program and its packages, under Wine on a private Xvfb:
#   windows-desktop-check.sh BUILD_DIR
# BUILD_DIR is a Windows build with the window program (scripts/test-
# windows.sh makes it). In order: the window tests (CTest label gui); then
# pellmora.exe started as a user starts it, whose main window, folder
# chooser and output window are photographed into BUILD_DIR/screenshots,
# and whose "+" and "Start Processing" stitch a generated core; then cpack's
# zip and installer: the zip's contents, a silent install, the installed
# pellmora-batch.exe stitching a core, and a silent uninstall that leaves
# nothing behind. Wine runs in BUILD_DIR/wineprefix unless WINEPREFIX is set.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
wine=/usr/lib/wine/wine64
export WINEPREFIX=${WINEPREFIX:-$build_dir/wineprefix} WINEDEBUG=-all
# No Mono or Gecko offers, and no Linux menu entries for what is installed.
export WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
shots=$build_dir/screenshots
work=$(mktemp -d)
rm -rf "$shots"
mkdir -p "$shots"

say() { echo "windows desktop: $*" >&2; }
fail() { say "FAILED: $*"; exit 1; }
# Waits up to 60 s (a guard, not a measure of speed) for a command to hold.
wait_for() {
  local i
  for i in $(seq 600); do "$@" && return 0; sleep 0.1; done
  return 1
}
windows_path() { $wine winepath -w "$1" 2>/dev/null | tr -d '\r'; }

# A private X display; Xvfb picks a free number and reports it on fd 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" \
  2>"$work/xvfb.log" &
xvfb=$!
programs=()
cleanup() {
  local program
  for program in "${programs[@]}"; do kill "$program" 2>/dev/null || true; done
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
wait_for test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(head -n1 "$work/display")
/usr/lib/wine/wineserver64 -p
$wine cmd /c exit >/dev/null 2>&1 || true

say "the window tests"
ctest --test-dir "$build_dir" -L gui --output-on-failure

# --- pellmora.exe as a user starts it --------------------------------------
window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
shoot() { import -window "$(window "$1")" "$shots/$2.png"; }
# Clicks at x, y of the window titled $1.
click() {
  xdotool mousemove --window "$(window "$1")" "$2" "$3" click 1
  sleep 0.5
}

say "pellmora.exe: main window, chooser, output window and a stitch"
desk=$work/desk
mkdir -p "$desk"
$wine "$build_dir/testing/programs/pellmora-test-core.exe" "$(windows_path "$desk")\\Core1" 3 \
  >/dev/null
printf '[General]\r\nBrowsePath = %s\r\nArchivePath = NULL\r\n[Processing]\r\nCoreCount = 1\r\n' \
  "$(windows_path "$desk")" >"$desk/config.ini"
(cd "$desk" && exec $wine "$build_dir/app/pellmora.exe" >"$work/pellmora.out" 2>&1) &
programs+=($!)
wait_for test -n "$(window Pellmora)" || fail "no main window; $(cat "$work/pellmora.out")"
sleep 1
shoot Pellmora main-window
# "+" opens Qt's folder chooser; the name typed into it picks the core.
click Pellmora 47 49
wait_for test -n "$(window 'Find Directory')" || fail "no folder chooser"
sleep 1
shoot 'Find Directory' folder-chooser
click 'Find Directory' 300 400
xdotool type --delay 50 Core1
xdotool key Return
wait_for test -z "$(window 'Find Directory')" || fail "the chooser stayed open"
# Without stacking: "Stack Images" off, then "Start Processing".
click Pellmora 16 374
click Pellmora 220 455
wait_for test -n "$(window 'Pellmora output')" || fail "no output window"
wait_for test -s "$desk/Core1/Core1.tiff" || fail "no Core1.tiff; $(cat "$work/pellmora.out")"
sleep 1
shoot 'Pellmora output' output-window
shoot Pellmora main-window-processing
kill "${programs[-1]}" 2>/dev/null || true

# --- the packages ------------------------------------------------------------
say "cpack: the zip and the installer"
(cd "$build_dir" && cpack -G "ZIP;NSIS" >"$work/cpack.log") || fail "cpack: $(cat "$work/cpack.log")"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build_dir/CPackConfig.cmake")
name=Pellmora-$version-windows-x64
zip=$build_dir/$name.zip
setup=$build_dir/$name.exe
for entry in bin/pellmora.exe bin/pellmora-batch.exe bin/pellmora-stack.exe \
             share/pellmora/config.sample.ini share/pellmora/stack_template.xml README.md; do
  unzip -l "$zip" | grep -q " $name/$entry\$" || fail "$entry missing from $zip"
done

say "the installer: silent install, the installed programs, silent uninstall"
target=$work/installed
# The installer and uninstaller return before they finish; start /wait
# waits for the process itself.
$wine cmd /c start /wait "" "$(windows_path "$setup")" /S "/D=$(windows_path "$target")"
wait_for test -x "$target/Uninstall.exe" || fail "nothing installed in $target"
for file in bin/pellmora.exe bin/pellmora-batch.exe bin/pellmora-stack.exe \
            share/pellmora/stack_template.xml; do
  test -f "$target/$file" || fail "$file was not installed"
done
grep -q "TemplateFile = $(windows_path "$target" | sed 's/[\\]/\\\\/g')\\\\share\\\\pellmora\\\\stack_template.xml" \
  "$target/share/pellmora/config.sample.ini" || fail "the installed sample names no installed template"
menu=$(find "$WINEPREFIX/drive_c" -name Pellmora.lnk | head -n1)
test -n "$menu" || fail "no Start-menu entry"
core=$work/batch/Core2
mkdir -p "$work/batch"
$wine "$build_dir/testing/programs/pellmora-test-core.exe" "$(windows_path "$core")" 3 >/dev/null
(cd "$work/batch" && $wine "$target/bin/pellmora-batch.exe" "$(windows_path "$core")") \
  >"$work/batch.out" 2>&1 || fail "installed pellmora-batch.exe: $(cat "$work/batch.out")"
test -s "$core/Core2.tiff" || fail "installed pellmora-batch.exe wrote no TIFF"
$wine cmd /c start /wait "" "$(windows_path "$target/Uninstall.exe")" /S "_?=$(windows_path "$target")"
# With _?= the uninstaller cannot delete itself; the rest must be gone.
left=$(cd "$target" && find . -mindepth 1 ! -name Uninstall.exe | sort)
[ -z "$left" ] || fail "the uninstaller left: $left"
[ -z "$(find "$WINEPREFIX/drive_c" -name Pellmora.lnk)" ] || fail "the Start-menu entry is left"
say "passed; screenshots in $shots"
