# Every outside library the project uses, found in one place. Without the GUI
# (PELLMORA_BUILD_GUI=OFF) nothing of wxWidgets, Qt or X11 is looked for;
# without the tests, neither GoogleTest nor Python.
include(cmake/OpenCVModules.cmake)

find_package(Threads REQUIRED)
pellmora_find_opencv(4.6 core imgproc imgcodecs features2d flann video)
find_package(TBB REQUIRED)
find_package(TIFF REQUIRED)
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
if(NOT WIN32)
  # Splitting the launch command into words, as a POSIX shell would.
  pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
endif()
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
find_package(pugixml REQUIRED)

if(PELLMORA_BUILD_TESTS)
  find_package(GTest REQUIRED)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
endif()

if(PELLMORA_BUILD_GUI)
  if(WIN32)
    # The cross-built wxMSW's wx-config, not the build machine's.
    find_program(wxWidgets_CONFIG_EXECUTABLE wx-config PATHS ${CMAKE_PREFIX_PATH}
                 PATH_SUFFIXES bin NO_DEFAULT_PATH REQUIRED)
  endif()
  find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base)
  find_package(Qt5 5.15 REQUIRED COMPONENTS Widgets)
  if(NOT WIN32)
    find_package(X11 REQUIRED)  # the window tests, under Xvfb
  endif()
endif()
