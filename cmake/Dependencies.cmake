# Every outside library the project uses, found in one place. Without the GUI
# (PELLMORA_BUILD_GUI=OFF) nothing of wxWidgets, Qt or X11 is looked for;
# without the tests, neither GoogleTest nor Python. For Windows they are the
# static libraries of scripts/windows-deps.sh, found in its prefixes
# (CMAKE_PREFIX_PATH), each through its own CMake package where it has one.
include(cmake/OpenCVModules.cmake)

find_package(Threads REQUIRED)
set(opencv_modules core imgproc imgcodecs features2d flann video)
if(WIN32)
  # OpenCV's own package: its static targets name what each module needs.
  find_package(OpenCV 4.6 REQUIRED CONFIG COMPONENTS ${opencv_modules})
  set(ZLIB_USE_STATIC_LIBS ON)
  find_package(ZLIB REQUIRED)
else()
  pellmora_find_opencv(4.6 ${opencv_modules})
endif()
find_package(TBB REQUIRED)
if(WIN32 AND NOT TARGET tbb)
  # OpenCV's static package names the TBB it was built with by the bare name
  # tbb, which the linker cannot find in the static oneTBB (libtbb12.a).
  add_library(tbb INTERFACE IMPORTED)
  target_link_libraries(tbb INTERFACE TBB::tbb)
endif()
find_package(TIFF REQUIRED)
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(pugixml REQUIRED)

# pellmora_libzip and pellmora_turbojpeg: libzip and TurboJPEG as this
# platform has them.
add_library(pellmora_libzip INTERFACE)
add_library(pellmora_turbojpeg INTERFACE)
if(WIN32)
  # A static libtiff's target names none of the libraries it needs.
  set_property(TARGET TIFF::TIFF APPEND PROPERTY
               INTERFACE_LINK_LIBRARIES JPEG::JPEG ZLIB::ZLIB)
  find_package(libzip REQUIRED CONFIG)
  find_package(libjpeg-turbo REQUIRED CONFIG)
  target_link_libraries(pellmora_libzip INTERFACE libzip::zip)
  target_link_libraries(pellmora_turbojpeg INTERFACE libjpeg-turbo::turbojpeg-static)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
  pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
  # Splitting the launch command into words, as a POSIX shell would.
  pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
  target_link_libraries(pellmora_libzip INTERFACE PkgConfig::LIBZIP)
  target_link_libraries(pellmora_turbojpeg INTERFACE PkgConfig::TURBOJPEG)
endif()

if(PELLMORA_BUILD_TESTS)
  find_package(GTest REQUIRED)
  if(CMAKE_CROSSCOMPILING)
    # The tests' Python scripts run on the build machine, with Debian's
    # Python and its modules (a Python earlier on PATH may lack them).
    set(Python3_EXECUTABLE /usr/bin/python3)
  endif()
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
