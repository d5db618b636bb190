# pellmora_windows_program(TARGET): makes TARGET a Windows GUI program (no
# console window opens with it) with the program's icon, drawn from
# packaging/pellmora.svg at the sizes Windows shows, its version and the
# manifest in its resources, and the static Qt's Windows platform plugin
# (whose CMake target brings the code that imports it).
enable_language(RC)
find_program(PELLMORA_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(PELLMORA_ICOTOOL icotool REQUIRED)

function(pellmora_windows_program target)
  set(svg ${PROJECT_SOURCE_DIR}/packaging/pellmora.svg)
  set(icon ${CMAKE_CURRENT_BINARY_DIR}/pellmora.ico)
  set(draw)
  set(small)
  foreach(size 16 24 32 48 256)
    list(APPEND draw COMMAND ${PELLMORA_RSVG_CONVERT} --width ${size}
         --height ${size} --output icon-${size}.png ${svg})
    if(NOT size EQUAL 256)
      list(APPEND small icon-${size}.png)
    endif()
  endforeach()
  # The largest size is kept as PNG (-r), as Windows reads it.
  add_custom_command(OUTPUT ${icon} ${draw}
    COMMAND ${PELLMORA_ICOTOOL} --create --output=${icon} ${small} -r icon-256.png
    DEPENDS ${svg} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} VERBATIM)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/pellmora.rc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}.rc
                              PROPERTIES OBJECT_DEPENDS ${icon})
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  target_link_libraries(${target} PRIVATE Qt5::QWindowsIntegrationPlugin)
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
endfunction()
