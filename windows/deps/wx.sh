# wxWidgets for the window program: the MSW port, static, with only its
# core and base libraries and only the classes the window uses (frame, panel,
# sizers, buttons, check boxes, list box, text box, gauge, menus, status bar,
# message boxes, display), optimised for size: the window spends its time
# waiting for the user, not in wxWidgets' code.
needs=(base)
packages=(wxwidgets3.2=3.2.2+dfsg-2)

# Its autoconf build, which installs wx-config; CMake's FindwxWidgets asks
# wx-config in a cross build. Images only from the PNG resources wxMSW draws
# its own bitmaps from.
build_wxwidgets3_2() {
  local base
  base=$(prefix_of base)
  mkdir -p "$work/build"
  cd "$work/build"
  PKG_CONFIG_LIBDIR="$base/lib/pkgconfig" \
  CC=$host-gcc-posix CXX=$host-g++-posix CFLAGS=-Os CXXFLAGS=-Os \
  CPPFLAGS="-I$base/include" LDFLAGS="-L$base/lib" \
  "$OLDPWD/configure" --host=$host --prefix="$prefix" --with-msw \
    --disable-shared --without-subdirs --disable-tests --disable-dependency-tracking \
    --enable-pch \
    --with-zlib=sys --with-libpng=sys --without-libjpeg --without-libtiff \
    --without-regex --without-expat --without-liblzma --without-libcurl \
    --without-libxpm --without-libmspack --without-opengl --without-nanosvg \
    --disable-html --disable-htmlhelp --disable-xrc --disable-aui --disable-propgrid \
    --disable-ribbon --disable-stc --disable-richtext --disable-webview \
    --disable-mediactrl --disable-sound --disable-sockets --disable-webrequest \
    --disable-protocols --disable-url --disable-fs_inet --disable-ipc \
    --disable-docview --disable-printarch --disable-postscript --disable-svg \
    --disable-help --disable-mshtmlhelp --disable-mdi --disable-mdidoc \
    --disable-grid --disable-dataviewctrl --disable-treelist --disable-treectrl \
    --disable-listctrl --disable-headerctrl --disable-logwin --disable-logdialog \
    --disable-calendar --disable-datepick --disable-timepick --disable-wizarddlg \
    --disable-richtooltip --disable-richmsgdlg --disable-bannerwindow \
    --disable-addremovectrl --disable-animatectrl --disable-actindicator \
    --disable-rearrangectrl --disable-prefseditor --disable-splash --disable-tipdlg \
    --disable-tipwindow --disable-sash --disable-splitter --disable-searchctrl \
    --disable-hyperlink --disable-commandlinkbutton --disable-bmpcombobox \
    --disable-odcombobox --disable-comboctrl --disable-collpane --disable-colourpicker \
    --disable-dirpicker --disable-filepicker --disable-fontpicker --disable-filectrl \
    --disable-editablebox --disable-infobar --disable-notifmsg --disable-taskbaricon \
    --disable-joystick --disable-metafile --disable-dragimage --disable-choicebook \
    --disable-listbook --disable-toolbook --disable-treebook --disable-notebook \
    --disable-toolbar --disable-tbarnative --disable-spinbtn --disable-spinctrl \
    --disable-slider --disable-radiobox --disable-radiobtn --disable-togglebtn \
    --disable-checklst --disable-miniframe --disable-filehistory --disable-busyinfo \
    --disable-finddlg --disable-fontdlg --disable-coldlg --disable-creddlg \
    --disable-numberdlg --disable-textdlg --disable-progressdlg --disable-aboutdlg \
    --disable-choicedlg --disable-filedlg --disable-dirdlg \
    --disable-secretstore --disable-fswatcher --disable-snglinst --disable-debugreport \
    --disable-dialupman --disable-arttango --disable-fs_archive --disable-tarstream \
    --disable-markup --disable-constraints --disable-uiactionsim --disable-privatefonts \
    --disable-spellcheck --disable-xlocale \
    --disable-gif --disable-pcx --disable-iff --disable-pnm --disable-tga
  make -j"$jobs"
  make install
}
