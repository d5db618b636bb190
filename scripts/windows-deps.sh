#!/usr/bin/env bash
# Cross-builds for 64-bit Windows the libraries Pellmora's programs link:
# static, with Debian's mingw-w64 compilers (POSIX threads), from Debian's
# own source packages at the versions windows/deps/<layer>.sh pins.
#   windows-deps.sh [LAYER...]   base (default): the GUI-free programs;
#                                wx: the window; qt: the folder choosers
# Each layer is a prefix of its own in the cache folder
#   ${PELLMORA_WINDOWS_CACHE:-${XDG_CACHE_HOME:-~/.cache}/pellmora/windows}
# named by a hash of its recipe, of the layers it builds on and of the
# toolchain's package versions: a second run builds nothing, a changed recipe
# or compiler builds anew. A prefix holds absolute paths, so it is built where
# it stays; it counts as done only once its marker file is written, and a
# prefix without one is built again. Prints the prefixes, the layers they
# build on included, one a line on standard output; progress goes to
# standard error, the compilers' output to a log file it names. Each layer
# carries the licence texts of its source packages (their debian/copyright)
# as share/doc/<source>/copyright.
# PELLMORA_WINDOWS_JOBS sets the parallel jobs (default: the CPUs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
recipes=$root/windows/deps
toolchain=$root/windows/mingw-w64-x86_64.cmake
cache=${PELLMORA_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pellmora/windows}
jobs=${PELLMORA_WINDOWS_JOBS:-$(nproc)}
host=x86_64-w64-mingw32
# The packages whose versions decide what the compilers make.
toolchain_packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 cmake ninja-build nasm)

say() { echo "windows deps: $*" >&2; }

layers=("$@")
[ ${#layers[@]} -gt 0 ] || layers=(base)
for layer in "${layers[@]}"; do
  [ -f "$recipes/$layer.sh" ] || { say "no layer '$layer' (base, wx, qt)"; exit 2; }
done

bash "$root/scripts/install-deps.sh" --windows
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

# What a layer's recipe declares: needs (the layers beneath) and packages
# (source=version, in build order), and a function build_<source> each.
layer_needs() { (needs=(); source "$recipes/$1.sh"; echo "${needs[@]}"); }

# A layer's hash covers its recipe, the helpers every recipe uses, the
# source list, the toolchain file and its packages' versions, and the hashes
# of the layers beneath, so that any change there builds it anew.
toolchain_versions=$(dpkg-query -W -f='${Package} ${Version}\n' "${toolchain_packages[@]}")
declare -A hashes
hash_layer() {
  local layer=$1 below="" need
  [ -z "${hashes[$layer]:-}" ] || return 0
  for need in $(layer_needs "$layer"); do
    hash_layer "$need"
    below+="$need ${hashes[$need]} "
  done
  hashes[$layer]=$( { cat "$recipes/cross.sh" "$recipes/sources.list" "$recipes/$layer.sh" \
                          "$toolchain"; echo "$below"; echo "$toolchain_versions"; } |
                    sha256sum | cut -c1-16)
}
for layer in "${layers[@]}"; do hash_layer "$layer"; done
prefix_of() { echo "$cache/$1-${hashes[$1]}"; }

# The layers asked for with those they build on, beneath ones first.
ordered=()
add_layer() {
  local need
  for need in $(layer_needs "$1"); do add_layer "$need"; done
  [[ " ${ordered[*]} " == *" $1 "* ]] || ordered+=("$1")
}
for layer in "${layers[@]}"; do add_layer "$layer"; done

apt_options=(-o Dir::Etc::SourceList="$recipes/sources.list"
  -o Dir::Etc::SourceParts="$cache/apt/parts" -o Dir::State::Lists="$cache/apt/lists"
  -o Dir::Cache="$cache/apt/cache" -o Debug::NoLocking=1 -q)
apt_updated=0
fetch_source() {  # [apt-get option...] source=version into the current folder
  if [ $apt_updated = 0 ]; then
    mkdir -p "$cache/apt/parts" "$cache/apt/lists/partial" "$cache/apt/cache/archives/partial"
    apt-get "${apt_options[@]}" update >>"$log" 2>&1
    apt_updated=1
  fi
  apt-get "${apt_options[@]}" source "$@" >>"$log" 2>&1 || {
    say "cannot fetch the source package ${*: -1} (is that version still in bookworm?), see $log"
    return 1; }
}

keep_copyright() {  # source, the folder that holds its debian/
  install -D -m 644 "$2/debian/copyright" "$prefix/share/doc/$1/copyright"
}

# A layer built before it kept the licence texts gets them from the source
# packages' Debian files alone, without building anything again.
add_copyrights() {
  local layer=$1 packages=() package source folder
  prefix=$(prefix_of "$layer")
  log=$prefix.log
  needs=()
  source "$recipes/$layer.sh"
  for package in "${packages[@]}"; do
    source=${package%%=*}
    [ ! -e "$prefix/share/doc/$source/copyright" ] || continue
    say "adding the licence text of $source to layer $layer"
    folder=$cache/work/copyright-$source
    rm -rf "$folder"
    mkdir -p "$folder"
    (cd "$folder" && fetch_source --download-only "$package")
    tar -xf "$folder"/*.debian.tar.* -C "$folder" debian/copyright
    keep_copyright "$source" "$folder"
    rm -rf "$folder"
  done
}

build_layer() {
  local layer=$1 need
  prefix=$(prefix_of "$layer")
  work=$cache/work/$layer-${hashes[$layer]}
  log=$prefix.log
  search=$prefix
  for need in $(layer_needs "$layer"); do search="$(prefix_of "$need");$search"; done
  rm -rf "$prefix" "$work"
  mkdir -p "$prefix" "$work"
  : >"$log"
  local packages=() started=$SECONDS index=0 package source
  needs=()
  source "$recipes/cross.sh"
  source "$recipes/$layer.sh"
  say "building layer $layer into $prefix (log: $log)"
  for package in "${packages[@]}"; do
    index=$((index + 1))
    source=${package%%=*}
    say "building $source (${index} of ${#packages[@]})…"
    mkdir "$work/$source"
    (cd "$work/$source" && fetch_source "$package")
    local folder
    folder=$(find "$work/$source" -mindepth 1 -maxdepth 1 -type d)
    # In the background, so that the recipe stops at its first failing command.
    (cd "$folder" && "build_${source//[-.]/_}") >>"$log" 2>&1 &
    wait $! || {
      say "building $source failed; the end of $log:"; tail -n 30 "$log" >&2; return 1; }
    keep_copyright "$source" "$folder"
    rm -rf "${work:?}/$source" "$work/build"
  done
  rm -rf "$work"
  touch "$prefix/.complete"
  say "layer $layer done in $(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s," \
      "$(du -sh "$prefix" | cut -f1)"
}

for layer in "${ordered[@]}"; do
  prefix=$(prefix_of "$layer")
  # One build of a layer at a time, however many checkouts ask for it.
  exec {lock}>"$prefix.lock"
  flock "$lock"
  [ -e "$prefix/.complete" ] || build_layer "$layer"
  add_copyrights "$layer"
  exec {lock}>&-
  echo "$prefix"
done
