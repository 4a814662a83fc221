# The packages for Windows users:
#   cmake --build build-win --target win-package
# gives in the build folder lumeo-VERSION-win64.zip (one folder with the
# program and everything it loads) and lumeo-VERSION-setup.exe (the same
# files with an installer, a Start-menu entry and an uninstaller).
if(NOT CMAKE_OBJDUMP)
  message(FATAL_ERROR "no objdump for Windows programs: it finds the DLLs to ship")
endif()
find_program(LUMEO_MAKENSIS makensis)

# The MinGW runtime's DLLs, where the compiler finds them.
set(lumeo_win_search $<TARGET_FILE_DIR:Qt6::Core>)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} finds no ${dll}")
  endif()
  get_filename_component(dir ${path} DIRECTORY)
  get_filename_component(dir ${dir} REALPATH)
  list(APPEND lumeo_win_search ${dir})
endforeach()
list(REMOVE_DUPLICATES lumeo_win_search)

# Qt's translations are the same files on every system: Debian's, from the
# host Qt (qt6-translations-l10n).
find_file(LUMEO_QTBASE_ZH_QM qtbase_zh_CN.qm
  PATHS ${QT_HOST_PATH}/share/qt6/translations
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT LUMEO_QTBASE_ZH_QM)
  message(FATAL_ERROR "no qtbase_zh_CN.qm in the host Qt: install qt6-translations-l10n")
endif()

set(lumeo_win_exes $<TARGET_FILE:lumeo>)
if(TARGET lumeo-demo-board)
  list(APPEND lumeo_win_exes $<TARGET_FILE:lumeo-demo-board>)
endif()
# No image plugin: the program's pictures are PNG, which Qt reads itself.
set(lumeo_win_plugins
  platforms=$<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>
  styles=$<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>)
set(lumeo_win_files
  LICENSE=${CMAKE_SOURCE_DIR}/LICENSE
  qt.conf=${CMAKE_CURRENT_SOURCE_DIR}/qt.conf
  translations/qtbase_zh_CN.qm=${LUMEO_QTBASE_ZH_QM})

set(lumeo_win_name lumeo-${PROJECT_VERSION})
set(lumeo_win_zip ${CMAKE_BINARY_DIR}/${lumeo_win_name}-win64.zip)
set(lumeo_win_setup ${CMAKE_BINARY_DIR}/${lumeo_win_name}-setup.exe)
add_custom_command(OUTPUT ${lumeo_win_zip}
  ${CMAKE_BINARY_DIR}/lumeo-install-files.nsh ${CMAKE_BINARY_DIR}/lumeo-uninstall-files.nsh
  COMMAND ${CMAKE_COMMAND} -DOUT=${CMAKE_BINARY_DIR} -DVERSION=${PROJECT_VERSION}
    "-DEXES=${lumeo_win_exes}" "-DPLUGINS=${lumeo_win_plugins}" "-DSEARCH=${lumeo_win_search}"
    -DOBJDUMP=${CMAKE_OBJDUMP} -DSTRIP=${CMAKE_STRIP} "-DFILES=${lumeo_win_files}"
    -DREADME=${CMAKE_CURRENT_SOURCE_DIR}/README.txt.in
    -P ${CMAKE_CURRENT_SOURCE_DIR}/deploy.cmake
  DEPENDS ${lumeo_win_exes} ${CMAKE_CURRENT_SOURCE_DIR}/deploy.cmake
    ${CMAKE_CURRENT_SOURCE_DIR}/README.txt.in ${CMAKE_CURRENT_SOURCE_DIR}/qt.conf
    ${CMAKE_SOURCE_DIR}/LICENSE
  VERBATIM)
if(LUMEO_MAKENSIS)
  add_custom_command(OUTPUT ${lumeo_win_setup}
    COMMAND ${LUMEO_MAKENSIS} -V2 -INPUTCHARSET UTF8
      -DVERSION=${PROJECT_VERSION} -DVERSION4=${LUMEO_WIN_VERSION4}
      -DFILES_DIR=${CMAKE_BINARY_DIR} -DSTAGE=${CMAKE_BINARY_DIR}/${lumeo_win_name}
      -DOUTFILE=${lumeo_win_setup} -DICON=${LUMEO_WIN_ICO}
      ${CMAKE_CURRENT_SOURCE_DIR}/lumeo.nsi
    DEPENDS ${lumeo_win_zip} ${LUMEO_WIN_ICO} ${CMAKE_CURRENT_SOURCE_DIR}/lumeo.nsi
    VERBATIM)
  add_custom_target(win-package DEPENDS ${lumeo_win_zip} ${lumeo_win_setup})
else()
  add_custom_target(win-package
    COMMAND ${CMAKE_COMMAND} -E echo "makensis is missing: install nsis to make the installer"
    COMMAND ${CMAKE_COMMAND} -E false
    DEPENDS ${lumeo_win_zip})
endif()
