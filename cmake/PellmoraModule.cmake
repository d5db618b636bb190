# pellmora_module(NAME DEPENDS libs...)
# Builds the folder's sources (every *.cpp but *_test.cpp) into the static
# library NAME, and its *_test.cpp files into the GoogleTest executable
# NAME_test registered with CTest (when PELLMORA_BUILD_TESTS is on). Sources
# named *_windows.cpp and tests named *_windows_test.cpp call the Windows API
# and are built only for Windows; sources named *_posix.cpp and tests named
# *_posix_test.cpp only elsewhere.

# A cross build lists its tests when CTest runs them, under the emulator, so
# that building needs none.
if(CMAKE_CROSSCOMPILING)
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()

# What tests put before the paths of the build's programs and the checkout's
# files that they hand to programs they start: Wine sees a cross build's
# folders through its drive Z:, which a path without a drive no longer names
# once the working folder lies on another drive.
if(WIN32 AND CMAKE_HOST_UNIX)
  set(PELLMORA_TEST_DRIVE "Z:")
else()
  set(PELLMORA_TEST_DRIVE "")
endif()

# What every test program's own files are compiled with, where the build type
# would give -O2 and full debug info: -O1 and line tables only (-g1). A failing
# test's backtrace still names files and lines, and the libraries it tests
# keep their optimisation and full debug info. The tracking of variables
# through optimised code is the most expensive part of -g, and -O2's passes
# take about a third of a test file's compile; the tests spend their time in
# the libraries, not in their own code.
set(PELLMORA_TEST_COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo>:-O1> $<$<CONFIG:RelWithDebInfo>:-g1>)

# Without a compiler launcher the test programs share one precompiled header
# of GoogleTest and OpenCV, which saves a few seconds of parsing in every test
# file. Under ccache they do without: a precompiled header is never the same
# twice, so a second build folder would miss the cache for every test file.
if(PELLMORA_BUILD_TESTS AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  file(CONFIGURE OUTPUT test_headers.cpp CONTENT "")
  add_library(pellmora_test_headers OBJECT
              ${CMAKE_CURRENT_BINARY_DIR}/test_headers.cpp)
  target_link_libraries(pellmora_test_headers PRIVATE GTest::gmock opencv_core
                        opencv_imgproc opencv_imgcodecs)
  target_compile_options(pellmora_test_headers PRIVATE ${PELLMORA_TEST_COMPILE_OPTIONS})
  target_precompile_headers(pellmora_test_headers PRIVATE
    <gmock/gmock.h> <gtest/gtest.h> <opencv2/core.hpp> <opencv2/imgcodecs.hpp>
    <opencv2/imgproc.hpp> <filesystem> <fstream> <string> <vector>)
endif()

function(pellmora_module name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;TEST_DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  list(REMOVE_ITEM sources ${tests} "")
  if(WIN32)
    set(other posix)
  else()
    set(other windows)
  endif()
  file(GLOB other_sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*_${other}.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/*_${other}_test.cpp)
  list(REMOVE_ITEM sources ${other_sources} "")
  list(REMOVE_ITEM tests ${other_sources} "")
  # The cases that cannot mean anything on Windows show there as skipped, by
  # their file's name, with the reason its first line gives.
  if(WIN32 AND PELLMORA_BUILD_TESTS)
    file(GLOB posix_tests CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*_posix_test.cpp)
    foreach(file ${posix_tests})
      get_filename_component(stem ${file} NAME_WE)
      file(STRINGS ${file} reason LIMIT_COUNT 1)
      string(REGEX REPLACE "^// *" "" reason "${reason}")
      add_test(NAME ${name}.${stem}
        COMMAND ${CMAKE_COMMAND} -E echo "not on Windows: ${reason}")
      set_tests_properties(${name}.${stem} PROPERTIES
        SKIP_REGULAR_EXPRESSION "not on Windows")
    endforeach()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  if(tests AND PELLMORA_BUILD_TESTS)
    add_executable(${name}_test ${tests})
    target_link_libraries(${name}_test PRIVATE ${name} ${ARG_TEST_DEPENDS} GTest::gtest GTest::gmock pellmora_test_main)
    target_compile_options(${name}_test PRIVATE ${PELLMORA_TEST_COMPILE_OPTIONS})
    if(TARGET pellmora_test_headers)
      target_precompile_headers(${name}_test REUSE_FROM pellmora_test_headers)
    endif()
    gtest_discover_tests(${name}_test DISCOVERY_TIMEOUT 60
      # Two properties of one value each: a ";" inside a value would be taken
      # apart on its way through test discovery.
      PROPERTIES ENVIRONMENT "PELLMORA_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
                 ENVIRONMENT_MODIFICATION "PELLMORA_BINARY_DIR=set:${PROJECT_BINARY_DIR}")
  endif()
endfunction()
