# pellmora_find_opencv(VERSION MODULE...)
# Finds the named OpenCV modules (core, imgproc, ...) by their headers and
# libraries and makes an imported target opencv_<module> for each; sets
# OpenCV_LIBS to those targets and OpenCV_VERSION. Debian ships OpenCV's own
# CMake package only in libopencv-dev, which also pulls in every GUI module;
# a machine without a display has just the modules' own -dev packages.
function(pellmora_find_opencv minimum)
  find_path(OpenCV_INCLUDE_DIR opencv2/core/version.hpp PATH_SUFFIXES opencv4)
  # cvconfig.h lies in the architecture's own include folder on Debian.
  find_path(OpenCV_CONFIG_INCLUDE_DIR opencv2/cvconfig.h PATH_SUFFIXES opencv4)
  if(NOT OpenCV_INCLUDE_DIR OR NOT OpenCV_CONFIG_INCLUDE_DIR)
    message(FATAL_ERROR "OpenCV headers not found (Debian: libopencv-core-dev)")
  endif()
  file(STRINGS ${OpenCV_INCLUDE_DIR}/opencv2/core/version.hpp parts
       REGEX "#define CV_VERSION_(MAJOR|MINOR|REVISION) ")
  string(REGEX REPLACE ".*MAJOR +([0-9]+).*MINOR +([0-9]+).*REVISION +([0-9]+).*"
                       "\\1.\\2.\\3" version "${parts}")
  if(version VERSION_LESS minimum)
    message(FATAL_ERROR "OpenCV ${version} found, ${minimum} or later needed")
  endif()
  set(targets "")
  foreach(module ${ARGN})
    find_library(OpenCV_${module}_LIBRARY opencv_${module})
    if(NOT OpenCV_${module}_LIBRARY)
      message(FATAL_ERROR
              "OpenCV module ${module} not found (Debian: libopencv-${module}-dev)")
    endif()
    add_library(opencv_${module} SHARED IMPORTED GLOBAL)
    set_target_properties(opencv_${module} PROPERTIES
      IMPORTED_LOCATION ${OpenCV_${module}_LIBRARY}
      INTERFACE_INCLUDE_DIRECTORIES
        "${OpenCV_INCLUDE_DIR};${OpenCV_CONFIG_INCLUDE_DIR}")
    list(APPEND targets opencv_${module})
  endforeach()
  string(JOIN ", " names ${ARGN})
  message(STATUS "OpenCV ${version}: ${names}")
  set(OpenCV_LIBS ${targets} PARENT_SCOPE)
  set(OpenCV_VERSION ${version} PARENT_SCOPE)
endfunction()
