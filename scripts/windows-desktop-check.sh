#!/usr/bin/env bash
# The Windows window program and its packages, under wine64 on a virtual
# display of its own, with no one at the keyboard:
#   windows-desktop-check.sh BUILD_DIR
# BUILD_DIR is a Windows build with the window program (scripts/test-
# windows.sh makes it). In order:
#  1. the window tests (CTest label gui) on that display;
#  2. cpack's zip and installer; the zip holds the three programs, the sample
#     configuration and the stack template, the README and the licence texts;
#  3. a silent install (/S) into a folder of its own, with its Start-menu
#     entry "Pellmora";
#  4. the installed pellmora.exe started as that entry starts it, in the
#     user's folder %LOCALAPPDATA%\Pellmora, where it makes config.ini from
#     the installed sample; its main window, folder chooser and output window
#     photographed into BUILD_DIR/screenshots; "+" picks a generated core in
#     the chooser and "Start Processing" stitches and archives it;
#  5. the installed pellmora-batch.exe stitches the same images into the same
#     TIFF;
#  6. a silent uninstall, which leaves nothing it installed.
# Every wait has a time limit and a failure says what it waited for. All of it
# runs in BUILD_DIR/desktop, made anew each time: the Wine prefix, the cores,
# the programs' output.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
wine=/usr/lib/wine/wine64
desk=$build_dir/desktop
shots=$build_dir/screenshots
export WINEPREFIX=$desk/wineprefix WINEDEBUG=-all
# No Mono or Gecko offers, and no Linux menu entries for what is installed.
export WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
rm -rf "$desk" "$shots"
mkdir -p "$WINEPREFIX" "$shots"

started=$SECONDS
say() { echo "windows desktop: $*" >&2; }
# A failure says what went wrong and keeps what the screen showed then.
fail() {
  say "FAILED: $*"
  [ -z "${DISPLAY:-}" ] || import -window root "$shots/failure.png" 2>/dev/null || true
  exit 1
}
# The end of a log, for a failure's message.
end_of() { echo; tail -n 20 "$1" 2>/dev/null || true; }
# within SECONDS WHAT COMMAND...: polls COMMAND until it holds, or fails
# naming WHAT after SECONDS (guards against a hang, not measures of speed).
within() {
  local limit=$1 what=$2 until=$((SECONDS + $1))
  shift 2
  until "$@"; do
    [ "$SECONDS" -lt "$until" ] || fail "waited $limit s for $what"
    sleep 0.2
  done
}
# limited SECONDS COMMAND...: runs COMMAND, ended after SECONDS.
limited() {
  local status=0
  timeout -k 5 "$1" "${@:2}" || status=$?
  [ "$status" != 124 ] && [ "$status" != 137 ] || fail "$2 ${3:-} did not end within $1 s"
  return "$status"
}
windows_path() { limited 60 $wine winepath -w "$1" 2>/dev/null | tr -d '\r'; }
unix_path() { limited 60 $wine winepath -u "$1" 2>/dev/null | tr -d '\r'; }

# A private X display, wide enough for the output window beside the main
# window; Xvfb picks a free number and reports it on fd 3.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$desk/display" \
  2>"$desk/xvfb.log" &
xvfb=$!
cleanup() {
  timeout 30 /usr/lib/wine/wineserver64 -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
within 30 "Xvfb to start$(end_of "$desk/xvfb.log")" test -s "$desk/display"
export DISPLAY=:$(head -n1 "$desk/display")
say "a Wine prefix of its own in $WINEPREFIX"
/usr/lib/wine/wineserver64 -p
limited 180 $wine cmd /c exit >/dev/null 2>&1 || true

# --- 1. the window tests -----------------------------------------------------
# They share the display, but none of them moves the mouse or types.
say "the window tests"
limited 900 ctest --test-dir "$build_dir" -L gui --output-on-failure --timeout 180 \
  --parallel "${PELLMORA_WINDOWS_JOBS:-$(nproc)}" ||
  fail "the window tests"

# --- 2. the packages ---------------------------------------------------------
say "cpack: the zip and the installer"
limited 900 bash -c 'cd "$1" && cpack -G "ZIP;NSIS"' - "$build_dir" >"$desk/cpack.log" 2>&1 ||
  fail "cpack$(end_of "$desk/cpack.log")"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build_dir/CPackConfig.cmake")
name=Pellmora-$version-windows-x64
zip=$build_dir/$name.zip
setup=$build_dir/$name.exe
unzip -Z1 "$zip" >"$desk/zip.txt"
for entry in bin/pellmora.exe bin/pellmora-batch.exe bin/pellmora-stack.exe \
             share/pellmora/config.sample.ini share/pellmora/stack_template.xml \
             README.md licences/README.txt licences/opencv.txt licences/wxwidgets3.2.txt \
             licences/qtbase-opensource-src.txt licences/mingw-w64.txt \
             licences/common-licenses/Apache-2.0.txt licences/common-licenses/LGPL-3.txt; do
  grep -qx "$name/$entry" "$desk/zip.txt" || fail "$entry is missing from $zip"
done

# --- 3. the installer --------------------------------------------------------
say "the installer, silently"
target=$desk/installed
# The installer and the uninstaller return before they finish; start /wait
# waits for the process itself.
limited 300 $wine cmd /c start /wait "" "$(windows_path "$setup")" /S "/D=$(windows_path "$target")"
within 60 "the installer to write Uninstall.exe" test -f "$target/Uninstall.exe"
(cd "$target" && find . -type f | sort) >"$desk/installed.txt"
for entry in bin/pellmora.exe bin/pellmora-batch.exe bin/pellmora-stack.exe \
             share/pellmora/config.sample.ini share/pellmora/stack_template.xml README.md; do
  grep -qx "./$entry" "$desk/installed.txt" || fail "$entry was not installed"
done
sample=$target/share/pellmora/config.sample.ini
grep -qF "TemplateFile = $(windows_path "$target")\\share\\pellmora\\stack_template.xml" "$sample" ||
  fail "the installed sample names no installed template: $(grep TemplateFile "$sample")"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Pellmora'
registered() { limited 60 $wine reg query "$uninstall_key" >/dev/null 2>&1; }
registered || fail "no uninstall entry $uninstall_key"
menu=$(find "$WINEPREFIX/drive_c" -path '*/Start Menu/Programs/Pellmora/Pellmora.lnk' | head -n1)
[ -n "$menu" ] || fail "no Start-menu entry Pellmora\\Pellmora.lnk"
home=$(unix_path "$(limited 60 $wine cmd /c echo %LOCALAPPDATA% | tr -d '\r')")\\Pellmora
home=${home//\\//}
[ -d "$home/archives" ] || fail "the installer made no $home/archives"

# --- 4. pellmora.exe from its Start-menu entry -------------------------------
window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
shown() { [ -n "$(window "$1")" ]; }
gone() { [ -z "$(window "$1")" ]; }
# What the screen shows, as Linux's window tests keep it.
shoot() { sleep 1; import -window root "$shots/$1.png"; }
# Clicks at x, y inside the window titled $1. Where the controls are in the
# main window as wxMSW lays it out under Wine (no title bar without a window
# manager): the window tests check that layout's order and sizes.
plus_button=(47 49)
start_processing_button=(220 455)
click() {
  xdotool mousemove --window "$(window "$1")" "$2" "$3" click 1
  sleep 0.5
}

say "pellmora.exe from its Start-menu entry: the windows, the chooser, a stitch"
limited 120 $wine "$build_dir/testing/programs/pellmora-test-core.exe" \
  "$(windows_path "$home")\\Core1" 3 >/dev/null
# start opens the link as Explorer does: the program in the link's folder.
(exec $wine start /wait "$(windows_path "$menu")" >"$desk/pellmora.out" 2>&1) &
program=$!
within 120 "the main window$(end_of "$desk/pellmora.out")" shown Pellmora
sleep 1
cmp -s "$sample" "$home/config.ini" || fail "no config.ini from the sample in $home"
shoot main-window
# "+" opens Qt's folder chooser in BrowsePath, the user's folder; the name
# typed into it picks the core.
click Pellmora "${plus_button[@]}"
within 60 "the folder chooser" shown 'Find Directory'
# Keys typed before the chooser is ready are lost: give it time to settle.
sleep 2
xdotool windowfocus --sync "$(window 'Find Directory')" type --delay 100 Core1
shoot folder-chooser
xdotool key Return
within 30 "the chooser to close" gone 'Find Directory'
sleep 2
# Had the name not reached the chooser, it would have picked the folder it
# shows, which holds cores, and the window would ask about that.
gone 'Folder of cores' || fail "the chooser picked the folder it opened in, not Core1"
click Pellmora "${start_processing_button[@]}"
within 60 "the output window" shown 'Pellmora output'
within 300 "Core1's archive$(end_of "$desk/pellmora.out")" test -s "$home/archives/Core1.zip"
# Time for the window to show the summary.
sleep 2
shoot output-window
# Closed as its close box closes it. It ends after start has returned; the
# uninstaller cannot remove a program that still runs. Its process is found
# by its path in either form (/work/... or Z:\work\...); [p] keeps the
# pattern from matching the command line that holds it.
limited 60 $wine taskkill /IM pellmora.exe >/dev/null
running=$(printf '%s' "${target#/}/bin/[p]ellmora.exe" | sed 's|[/\\]|.|g')
within 60 "pellmora.exe to end" bash -c "! pgrep -f '$running' >/dev/null"
within 30 "start to return" bash -c "! kill -0 $program 2>/dev/null"
test -s "$home/Core1/Core1.tiff" || fail "no Core1.tiff in $home/Core1"

# --- 5. the installed pellmora-batch.exe --------------------------------------
say "the installed pellmora-batch.exe"
mkdir -p "$desk/batch/Core1"
cp "$home"/Core1/*.jpg "$desk/batch/Core1/"
(cd "$desk/batch" && limited 300 $wine "$target/bin/pellmora-batch.exe" Core1) \
  >"$desk/batch.out" 2>&1 || fail "the installed pellmora-batch.exe$(end_of "$desk/batch.out")"
cmp "$desk/batch/Core1/Core1.tiff" "$home/Core1/Core1.tiff" ||
  fail "pellmora-batch.exe and the window wrote different TIFFs"

# --- 6. the uninstaller --------------------------------------------------------
say "the uninstaller, silently"
limited 300 $wine cmd /c start /wait "" "$(windows_path "$target/Uninstall.exe")" /S \
  "_?=$(windows_path "$target")"
# With _?= the uninstaller cannot delete itself; the rest must be gone.
within 60 "the uninstaller to remove the programs" test ! -e "$target/bin/pellmora.exe"
left=$(cd "$target" && find . -mindepth 1 ! -name Uninstall.exe | sort)
[ -z "$left" ] || fail "the uninstaller left: $left"
[ -z "$(find "$WINEPREFIX/drive_c" -name Pellmora.lnk)" ] || fail "the Start-menu entry is left"
! registered || fail "the uninstall entry $uninstall_key is left"
say "passed in $((SECONDS - started)) s; screenshots in $shots"
