# wxWidgets for the window program: the MSW port, static, with only its
# core and base libraries; images through the base layer's libraries.
needs=(base)
packages=(wxwidgets3.2=3.2.2+dfsg-2)

# Its autoconf build, which installs wx-config; CMake's FindwxWidgets asks
# wx-config in a cross build.
build_wxwidgets3_2() {
  local base
  base=$(prefix_of base)
  mkdir -p "$work/build"
  cd "$work/build"
  PKG_CONFIG_LIBDIR="$base/lib/pkgconfig" \
  CC=$host-gcc-posix CXX=$host-g++-posix \
  CPPFLAGS="-I$base/include" LDFLAGS="-L$base/lib" \
  "$OLDPWD/configure" --host=$host --prefix="$prefix" --with-msw \
    --disable-shared --without-subdirs --disable-tests --disable-dependency-tracking \
    --with-zlib=sys --with-libpng=sys --with-libjpeg=sys --with-libtiff=sys \
    --without-regex --without-expat --without-liblzma --without-libcurl \
    --without-libxpm --without-libmspack --without-opengl --without-nanosvg \
    --disable-html --disable-htmlhelp --disable-xrc --disable-aui --disable-propgrid \
    --disable-ribbon --disable-stc --disable-richtext --disable-webview \
    --disable-mediactrl --disable-sound --disable-sockets --disable-webrequest \
    --disable-protocols --disable-url --disable-fs_inet --disable-ipc
  make -j"$jobs"
  make install
}
