# What both servers of the settings pages share: the shipped files under ui/ and the
# library that says which paths are served and how (served.h). Included by the Linux
# helper's build and by the Windows program's.

# The shipped pages: everything under ui/ except the page tests run by node.
file(GLOB_RECURSE ZUBI_UI_FILES CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/ui
     ${CMAKE_SOURCE_DIR}/ui/*.html ${CMAKE_SOURCE_DIR}/ui/*.js ${CMAKE_SOURCE_DIR}/ui/*.mjs
     ${CMAKE_SOURCE_DIR}/ui/*.css ${CMAKE_SOURCE_DIR}/ui/*.png ${CMAKE_SOURCE_DIR}/ui/*.svg
     ${CMAKE_SOURCE_DIR}/ui/*.json)
list(FILTER ZUBI_UI_FILES EXCLUDE REGEX "^(tests|node_modules)/")

# The Windows program compiles served.cpp into its backend instead, which the core and the
# backend link as one group.
set(ZUBI_SETTINGS_SERVED_SOURCE ${CMAKE_CURRENT_LIST_DIR}/served.cpp)
set(ZUBI_SETTINGS_SERVED_DIR ${CMAKE_CURRENT_LIST_DIR})
if(NOT WIN32 AND NOT TARGET zubi_settings_served)
  add_library(zubi_settings_served STATIC ${CMAKE_CURRENT_LIST_DIR}/served.cpp)
  target_include_directories(zubi_settings_served PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(zubi_settings_served PUBLIC zubi_core)
  if(ZUBI_DEV_SERVER)
    target_compile_definitions(zubi_settings_served PRIVATE ZUBI_DEV_SERVER=1)
  endif()
endif()
