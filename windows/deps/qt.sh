# qtbase for the folder choosers: static, widgets only, with the Windows
# platform plugin (which the program imports statically) and Qt's own
# copies of the libraries it draws text and images with.
needs=()
packages=(qtbase-opensource-src=5.15.8+dfsg-11+deb12u3)

# qmake's win32-g++ names the compilers CROSS_COMPILE + gcc: a folder of
# those names leads to the POSIX-thread compilers and the other binutils.
# Tablet events need wintab.h, which the Debian source leaves out.
build_qtbase_opensource_src() {
  local tools=$work/tools tool
  mkdir -p "$tools" "$work/build"
  for tool in /usr/bin/$host-*; do ln -sf "$tool" "$tools/${tool##*/}"; done
  ln -sf /usr/bin/$host-gcc-posix "$tools/$host-gcc"
  ln -sf /usr/bin/$host-g++-posix "$tools/$host-g++"
  cd "$work/build"
  "$OLDPWD/configure" -prefix "$prefix" -opensource -confirm-license \
    -xplatform win32-g++ -device-option CROSS_COMPILE="$tools/$host-" \
    -static -release -nomake examples -nomake tests \
    -no-opengl -no-dbus -no-icu -no-openssl -no-fontconfig -no-glib -no-direct2d \
    -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-freetype -qt-harfbuzz \
    -no-feature-network -no-feature-sql -no-feature-testlib -no-feature-xml \
    -no-feature-concurrent -no-feature-printer -no-feature-vulkan \
    -no-feature-tabletevent
  make -j"$jobs"
  make install
}
