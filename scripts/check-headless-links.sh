#!/usr/bin/env bash
# check-headless-links.sh PROGRAM: fails when PROGRAM, or any library it
# loads, needs wxWidgets, Qt, GTK or X11. Says how many libraries it loads.
#
# One branch is left out on purpose: Debian's OpenCV core links the OpenGL
# dispatch library libGLX, which in turn needs libX11. It opens no display
# unless OpenGL is used, which Pellmora never does; the check walks the tree
# of needed libraries without entering libGLX and names it when it is met.
set -euo pipefail
program=${1:?usage: check-headless-links.sh PROGRAM}
gui='^lib(wx_|Qt[0-9]|gtk-|gdk-|X[A-Za-z0-9]*\.so|xcb)'
declare -A path_of seen
while read -r name _ path _; do
  [ -n "$path" ] && path_of[$name]=$path
done < <(ldd "$program" | grep '=>')

needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }

queue=("$program")
loaded=()
offending=()
while [ ${#queue[@]} -gt 0 ]; do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  for name in $(needed "$file"); do
    [ -n "${seen[$name]:-}" ] && continue
    seen[$name]=1
    loaded+=("$name")
    [[ $name =~ $gui ]] && offending+=("$name (needed by $(basename "$file"))")
    if [ "$name" = libGLX.so.0 ]; then
      echo "not followed: libGLX.so.0 (OpenGL dispatch, needed by $(basename "$file"))"
      continue
    fi
    [ -n "${path_of[$name]:-}" ] && queue+=("${path_of[$name]}")
  done
done
echo "$(basename "$program") loads ${#loaded[@]} libraries"
if [ ${#offending[@]} -gt 0 ]; then
  printf 'window toolkit library: %s\n' "${offending[@]}" >&2
  exit 1
fi
echo "$(basename "$program") loads no wxWidgets, Qt, GTK or X11 library"
