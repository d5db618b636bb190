#!/usr/bin/env bash
# test-deb.sh [BUILD_DIR]: builds the .deb from BUILD_DIR (default: build),
# installs it with apt into a bare Debian 12 tree (debootstrap minbase, as a
# new machine), and there runs pellmora-batch --version and --help and
# stitches a small generated core in a folder without any config.ini, so
# that the installed sample is taken. Needs root; not run by CI (it
# downloads the package's dependencies). The bare tree is kept as a tarball
# for later runs (FRESH_ROOT_CACHE, default in the temporary folder).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath "${1:-build}")
[ "$(id -u)" = 0 ] || { echo "test-deb: needs root (debootstrap, chroot, mount)" >&2; exit 2; }

cmake --build "$build_dir" --parallel
(cd "$build_dir" && cpack -G DEB >/dev/null)
package=$(ls -t "$build_dir"/pellmora_*.deb | head -1)
echo "package: $(basename "$package")"
dpkg-deb -f "$package" Depends

cache=${FRESH_ROOT_CACHE:-$(dirname "$(mktemp -u)")/fresh-debian12-minbase.tar}
root=$(mktemp -d -t pellmora-deb.XXXXXX)
cleanup() {
  for m in dev/pts dev sys proc; do umount "$root/$m" 2>/dev/null || true; done
  grep -q " $root/" /proc/mounts && { echo "left $root: mounts remain" >&2; return; }
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT
if [ ! -f "$cache" ]; then
  command -v debootstrap >/dev/null || apt-get install -y -qq debootstrap >/dev/null
  echo "making a bare Debian 12 tree (once)..." >&2
  tmp=$(mktemp -d)
  debootstrap --variant=minbase bookworm "$tmp" >/dev/null
  tar -C "$tmp" -cf "$cache" . && rm -rf "$tmp"
fi
tar -C "$root" -xf "$cache" && chmod 755 "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
cp "$package" "$root/home/pellmora.deb"
"$build_dir/testing/programs/pellmora-test-core" "$root/home/cores/C1" 4
for m in proc sys dev dev/pts; do mkdir -p "$root/$m"; mount --bind "/$m" "$root/$m"; done

chroot "$root" /usr/bin/env -i HOME=/home PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
  bash -euo pipefail -c '
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null
    apt-get install -y -qq --no-install-recommends /home/pellmora.deb >/dev/null 2>&1
    echo "installed: $(dpkg-query -W -f="\${Package} \${Version}" pellmora)"
    for program in /usr/bin/pellmora*; do
      if ldd "$program" | grep "not found"; then exit 1; fi
    done
    pellmora-batch --version
    pellmora-batch --help | head -n 1
    mkdir /home/lab && cd /home/lab
    pellmora-batch --report run.json /home/cores/C1 >/dev/null
    test -s /home/cores/C1/C1.tiff
    grep "^TemplateFile" config.ini
    grep -q "\"exit_status\": 0" run.json
    echo "stitched /home/cores/C1/C1.tiff ($(stat -c %s /home/cores/C1/C1.tiff) bytes)"'
echo "test-deb: the package installs and stitches on a bare Debian 12"
