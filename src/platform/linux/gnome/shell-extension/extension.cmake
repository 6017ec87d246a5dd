# Zubi's GNOME Shell extension, written by generate.sh in both module formats:
#   ${ZUBI_GNOME_EXTENSION_DIR}/legacy/zubi@app.zubi.desktop   GNOME Shell 43 and 44
#   ${ZUBI_GNOME_EXTENSION_DIR}/esm/zubi@app.zubi.desktop      GNOME Shell 45 to 48
# Both are installed into Zubi's own data folder; Zubi copies the one the running shell
# needs into the user's extensions folder when asked, never into GNOME's system folder.
include(GNUInstallDirs)

set(ZUBI_GNOME_EXTENSION_UUID zubi@app.zubi.desktop)
set(ZUBI_GNOME_EXTENSION_SOURCE ${CMAKE_CURRENT_LIST_DIR})
set(ZUBI_GNOME_EXTENSION_DIR ${CMAKE_BINARY_DIR}/gnome-shell-extension)

set(_zubi_ext_outputs)
foreach(_format legacy esm)
  foreach(_file extension.js metadata.json)
    list(APPEND _zubi_ext_outputs ${ZUBI_GNOME_EXTENSION_DIR}/${_format}/${ZUBI_GNOME_EXTENSION_UUID}/${_file})
  endforeach()
endforeach()

add_custom_command(
  OUTPUT ${_zubi_ext_outputs}
  COMMAND sh ${ZUBI_GNOME_EXTENSION_SOURCE}/generate.sh ${ZUBI_GNOME_EXTENSION_SOURCE}
          ${ZUBI_GNOME_EXTENSION_DIR} ${PROJECT_VERSION}
  DEPENDS ${ZUBI_GNOME_EXTENSION_SOURCE}/generate.sh
          ${ZUBI_GNOME_EXTENSION_SOURCE}/core.js
          ${ZUBI_GNOME_EXTENSION_SOURCE}/legacy.js.in
          ${ZUBI_GNOME_EXTENSION_SOURCE}/esm.js.in
          ${ZUBI_GNOME_EXTENSION_SOURCE}/metadata.json.in
  COMMENT "Writing the GNOME Shell extension (legacy and module formats)"
  VERBATIM)
add_custom_target(zubi_gnome_shell_extension ALL DEPENDS ${_zubi_ext_outputs})

foreach(_format legacy esm)
  install(DIRECTORY ${ZUBI_GNOME_EXTENSION_DIR}/${_format}/${ZUBI_GNOME_EXTENSION_UUID}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/zubi/gnome-shell-extension/${_format})
endforeach()

# The extension's unit tests run the generator themselves, so they need node only.
if(ZUBI_TESTS)
  find_program(ZUBI_NODE node)
  if(ZUBI_NODE)
    cmake_path(ABSOLUTE_PATH ZUBI_GNOME_EXTENSION_SOURCE NORMALIZE OUTPUT_VARIABLE _zubi_ext_root)
    cmake_path(APPEND _zubi_ext_root ../../../../../tests/gnome_extension/ OUTPUT_VARIABLE _zubi_ext_tests)
    cmake_path(NORMAL_PATH _zubi_ext_tests)
    add_test(NAME gnome_shell_extension COMMAND ${ZUBI_NODE} --test ${_zubi_ext_tests})
    set_tests_properties(gnome_shell_extension PROPERTIES LABELS unit TIMEOUT 120)
  endif()
endif()
