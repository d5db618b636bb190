# The Windows packages that cpack builds: Pellmora-<version>-windows-x64.zip,
# unpacked and run where it lies, and Pellmora-<version>-windows-x64.exe, an
# NSIS installer (for all users when an administrator runs it, else for the
# user alone; /S installs silently, /D=folder chooses the folder). Both hold
# bin\ with the programs and share\pellmora\ with the sample configuration
# and the stack template, the layout in which a program finds the sample
# (config/provision.cpp), and the README and licence texts at the top.

set(staged ${CMAKE_CURRENT_BINARY_DIR}/windows)
install(FILES ${PROJECT_SOURCE_DIR}/stack_template.xml DESTINATION share/pellmora)

# The sample as Windows text (CR LF). In the zip it names the template from
# bin\, the working folder of a program opened in Explorer; pellmora-stack
# is found beside the program that starts it. The installer writes the
# sample anew, naming both by their whole paths in the folder it installs to.
file(STRINGS ${PROJECT_SOURCE_DIR}/config.sample.ini sample_lines)
set(template_line "TemplateFile = stack_template.xml")
set(launch_line "LaunchPath = pellmora-stack {{script}}")
foreach(line IN ITEMS "${template_line}" "${launch_line}")
  if(NOT line IN_LIST sample_lines)
    message(FATAL_ERROR "config.sample.ini has no line '${line}' to point at the installed files")
  endif()
endforeach()
set(portable "")
set(installer_writes "")
foreach(line IN LISTS sample_lines)
  set(installed_line "${line}")
  if(line STREQUAL template_line)
    set(line "TemplateFile = ..\\share\\pellmora\\stack_template.xml")
    set(installed_line "TemplateFile = $INSTDIR\\share\\pellmora\\stack_template.xml")
  elseif(line STREQUAL launch_line)
    set(installed_line "LaunchPath = $\\\"$INSTDIR\\bin\\pellmora-stack.exe$\\\" {{script}}")
  else()
    # NSIS strings: $ starts a variable, $\" is a quote.
    string(REPLACE "$" "$$" installed_line "${installed_line}")
    string(REPLACE "\"" "$\\\"" installed_line "${installed_line}")
  endif()
  string(APPEND portable "${line}\r\n")
  string(APPEND installer_writes "  FileWrite $0 \"${installed_line}$\\r$\\n\"\n")
endforeach()
file(WRITE ${staged}/config.sample.ini "${portable}")
install(FILES ${staged}/config.sample.ini DESTINATION share/pellmora)

# The README, and in licences\ the licence texts of what the programs link
# statically: each library's Debian copyright file (the dependency layers keep
# them; GoogleTest links only into the tests), those of the mingw-w64 runtime
# and of GCC's runtime libraries from the toolchain's packages, and the
# licences they name by their Debian path, from /usr/share/common-licenses.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
set(copyrights "")
foreach(prefix IN LISTS CMAKE_PREFIX_PATH)
  file(GLOB kept ${prefix}/share/doc/*/copyright)
  if(NOT kept)
    message(FATAL_ERROR "${prefix} holds no licence texts (share/doc/*/copyright): "
                        "take the layer from scripts/windows-deps.sh")
  endif()
  list(APPEND copyrights ${kept})
endforeach()
list(FILTER copyrights EXCLUDE REGEX "/googletest/copyright$")
list(APPEND copyrights /usr/share/doc/mingw-w64-x86-64-dev/copyright
                       /usr/share/doc/gcc-mingw-w64-base/copyright)
set(common_licences "")
foreach(copyright IN LISTS copyrights)
  get_filename_component(folder ${copyright} DIRECTORY)
  get_filename_component(source ${folder} NAME)
  string(REGEX REPLACE "-x86-64-dev$|-base$" "" source ${source})
  install(FILES ${copyright} DESTINATION licences RENAME ${source}.txt)
  file(STRINGS ${copyright} named REGEX "/usr/share/common-licenses/")
  string(REGEX MATCHALL "/usr/share/common-licenses/[A-Za-z0-9+-]+(\\.[0-9]+)*"
         named "${named}")
  list(APPEND common_licences ${named})
endforeach()
list(REMOVE_DUPLICATES common_licences)
foreach(licence IN LISTS common_licences)
  # Some are links (GPL to GPL-3): the text is the linked file's.
  get_filename_component(name ${licence} NAME)
  file(REAL_PATH ${licence} text)
  install(FILES ${text} DESTINATION licences/common-licenses RENAME ${name}.txt)
endforeach()
file(WRITE ${staged}/licences-readme.txt
  "Pellmora's programs link these libraries statically. Each file here is the\r\n"
  "copyright file of the Debian source package the library was built from (or,\r\n"
  "for mingw-w64 and gcc, of the compilers' runtime). Where a file names\r\n"
  "/usr/share/common-licenses/NAME, that licence text is common-licenses\\NAME.txt.\r\n")
install(FILES ${staged}/licences-readme.txt DESTINATION licences RENAME README.txt)

# The installer's own steps: the sample; the user's working folder
# %LOCALAPPDATA%\Pellmora with the archive folder the sample names, made at
# once for the user who installs; and the Start-menu entry, which starts the
# program there (Windows expands the variable for whoever starts it), so that
# config.ini is made from the sample in a folder of the user's own at the
# first start, never in the install folder, which a user may not write to.
file(WRITE ${staged}/install.nsh "
  FileOpen $0 \"$INSTDIR\\share\\pellmora\\config.sample.ini\" w
${installer_writes}  FileClose $0
  SetShellVarContext current
  CreateDirectory \"$LOCALAPPDATA\\Pellmora\\archives\"
  StrCmp $SV_ALLUSERS \"AllUsers\" 0 +2
    SetShellVarContext all
")
file(WRITE ${staged}/uninstall.nsh "
  Delete \"$INSTDIR\\share\\pellmora\\config.sample.ini\"
")
set(CPACK_NSIS_CREATE_ICONS_EXTRA "
  StrCpy $OUTDIR \"%LOCALAPPDATA%\\Pellmora\"
  CreateShortCut \"$SMPROGRAMS\\$STARTMENU_FOLDER\\Pellmora.lnk\" \"$INSTDIR\\bin\\pellmora.exe\"
  SetOutPath \"$INSTDIR\"")
set(CPACK_NSIS_DELETE_ICONS_EXTRA "
  Delete \"$SMPROGRAMS\\$MUI_TEMP\\Pellmora.lnk\"")

# The values below reach the NSIS script as written here.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_NAME Pellmora)
set(CPACK_PACKAGE_VENDOR "Pellmora")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Stitches the overlapping photographs of a core into one image")
set(CPACK_PACKAGE_FILE_NAME Pellmora-${PROJECT_VERSION}-windows-x64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Pellmora)
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# A 64-bit installer: Debian's Wine runs 64-bit programs only. An
# administrator installs for every user, anyone else for themselves.
set(CPACK_NSIS_DEFINES "Target amd64-unicode\n  RequestExecutionLevel highest")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
# The Start-menu folder takes the package's name; the registry key that
# finds an installed version to replace carries no version.
set(CPACK_NSIS_PACKAGE_NAME "Pellmora")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Pellmora")
set(CPACK_NSIS_DISPLAY_NAME "Pellmora")
set(CPACK_NSIS_MUI_ICON ${PROJECT_BINARY_DIR}/app/pellmora.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_BINARY_DIR}/app/pellmora.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\pellmora.exe")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "!include \"${staged}/install.nsh\"")
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "!include \"${staged}/uninstall.nsh\"")
include(CPack)
