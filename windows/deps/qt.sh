# qtbase for the folder choosers: static, widgets only, with the Windows
# platform plugin (which the program imports statically) and Qt's own
# copies of the libraries it draws text and images with; optimised for size
# and without the modules, widgets, dialogs and image formats Qt's own file
# dialog does not use.
needs=()
packages=(qtbase-opensource-src=5.15.8+dfsg-11+deb12u3)

# What the choosers leave out: other modules, printing and PDF, rich-text
# formats, animated images, the tray and session parts, graphics view, the
# MDI area, calendar, date, undo, wizard, colour and font dialogs, the styles
# beside the Windows ones, the non-Gregorian calendars, FreeType
# (Windows draws text with GDI) and the image formats beside PNG and Windows
# bitmaps.
qt_unused_features=(
  network sql testlib xml concurrent dbus printer pdf vulkan
  textmarkdownreader textmarkdownwriter textodfwriter movie systemtrayicon
  sessionmanager imageformat_ppm imageformat_xbm
  graphicsview graphicseffect mdiarea calendarwidget datetimeedit
  undocommand undostack undogroup undoview wizard colordialog fontdialog
  style-fusion style-stylesheet
  jalalicalendar islamiccivilcalendar hijricalendar sha3-fast
)

# qmake's win32-g++ names the compilers CROSS_COMPILE + gcc: a folder of
# those names leads to the POSIX-thread compilers and the other binutils.
# Tablet events need wintab.h, which the Debian source leaves out.
build_qtbase_opensource_src() {
  local tools=$work/tools tool feature no_features=()
  mkdir -p "$tools" "$work/build"
  for tool in /usr/bin/$host-*; do ln -sf "$tool" "$tools/${tool##*/}"; done
  ln -sf /usr/bin/$host-gcc-posix "$tools/$host-gcc"
  ln -sf /usr/bin/$host-g++-posix "$tools/$host-g++"
  for feature in "${qt_unused_features[@]}" tabletevent; do
    no_features+=("-no-feature-$feature")
  done
  cd "$work/build"
  # configure builds qmake with make, serially unless told otherwise.
  MAKEFLAGS=-j$jobs "$OLDPWD/configure" -prefix "$prefix" -opensource -confirm-license \
    -xplatform win32-g++ -device-option CROSS_COMPILE="$tools/$host-" \
    -static -release -optimize-size -nomake examples -nomake tests \
    -no-opengl -no-dbus -no-icu -no-openssl -no-fontconfig -no-glib -no-direct2d \
    -no-freetype -no-gif -no-ico -no-libjpeg \
    -qt-zlib -qt-libpng -qt-pcre -qt-harfbuzz \
    "${no_features[@]}"
  make -j"$jobs"
  make install
}
