# The settings window on Windows: the pages under ui/ packed into the program, served by
# a loopback HTTP server (cpp-httplib, compiled here with its Winsock support and without
# TLS) and shown by Microsoft Edge. Included by this folder's CMakeLists.txt, whose glob
# already builds the settings_*.cpp files into zubi_platform_win32.
include(${CMAKE_SOURCE_DIR}/src/settings/served.cmake)

# Debian splits cpp-httplib into declarations and a Linux library; the Windows build needs
# the whole single header, which scripts/install-deps.sh unpacks from Debian's sources.
find_path(ZUBI_HTTPLIB_DIR httplib.h PATHS /usr/src/cpp-httplib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT ZUBI_HTTPLIB_DIR)
  message(FATAL_ERROR "cpp-httplib's single header not found in /usr/src/cpp-httplib (bash scripts/install-deps.sh)")
endif()

set(_zubi_pages_cpp ${CMAKE_BINARY_DIR}/generated/settings_pages.cpp)
set(_zubi_ui_deps "")
foreach(f ${ZUBI_UI_FILES})
  list(APPEND _zubi_ui_deps ${CMAKE_SOURCE_DIR}/ui/${f})
endforeach()
string(REPLACE ";" "\\;" _zubi_ui_list "${ZUBI_UI_FILES}")
add_custom_command(
  OUTPUT ${_zubi_pages_cpp}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}/ui -DOUTPUT=${_zubi_pages_cpp}
          "-DFILES=${_zubi_ui_list}" -P ${CMAKE_CURRENT_LIST_DIR}/settings_pack.cmake
  DEPENDS ${_zubi_ui_deps} ${CMAKE_CURRENT_LIST_DIR}/settings_pack.cmake
  COMMENT "Packing the settings pages")
target_sources(zubi_platform_win32 PRIVATE ${_zubi_pages_cpp} ${ZUBI_SETTINGS_SERVED_SOURCE})
target_include_directories(zubi_platform_win32 PRIVATE ${ZUBI_SETTINGS_SERVED_DIR})
target_include_directories(zubi_platform_win32 SYSTEM PRIVATE ${ZUBI_HTTPLIB_DIR})
# ws2_32: the server's sockets; bcrypt: the window's secret.
target_link_libraries(zubi_platform_win32 PUBLIC ws2_32 bcrypt)
