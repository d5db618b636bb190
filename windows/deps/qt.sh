# qtbase for the folder choosers: static, widgets only, with the Windows
# platform plugin (which the program imports statically) and Qt's own
# copies of the libraries it draws text and images with; optimised for size
# and without the modules, widgets, dialogs and image formats Qt's own file
# dialog does not use.
needs=()
packages=(qtbase-opensource-src=5.15.8+dfsg-11+deb12u3)

# What the choosers leave out: other modules, printing and PDF, rich-text
# formats, the widgets and dialogs no chooser shows, the styles beside the
# built-in Windows one, FreeType (Windows draws text with GDI), image formats
# other than PNG and Windows bitmaps, and core classes nothing here calls.
qt_unused_features=(
  network sql testlib xml concurrent dbus printer pdf picture vulkan
  textmarkdownreader textmarkdownwriter textodfwriter movie systemtrayicon
  sessionmanager whatsthis imageformat_ppm imageformat_xbm
  mainwindow dockwidget toolbar mdiarea tabwidget tabbar toolbox
  calendarwidget datetimeedit lcdnumber dial commandlinkbutton fontcombobox
  keysequenceedit splashscreen graphicsview graphicseffect textbrowser
  syntaxhighlighter tablewidget tableview columnview datawidgetmapper
  undocommand undostack undogroup undoview scroller
  colordialog fontdialog wizard errormessage progressdialog inputdialog
  style-fusion style-windowsvista style-stylesheet
  statemachine sharedmemory systemsemaphore mimetype binaryjson sha3-fast
  jalalicalendar islamiccivilcalendar hijricalendar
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
