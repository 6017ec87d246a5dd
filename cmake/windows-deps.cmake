# What the Windows cross build takes from the host instead of the mingw tree: the
# header-only JSON library and GoogleTest's sources, built here with the cross compiler.

# nlohmann-json is header-only. Its package config points at the host's /usr/include,
# which must never reach the cross compiler (glibc's headers live there), so only its own
# folder is exposed, through a link in the build tree.
set(_zubi_json_src /usr/include/nlohmann)
if(NOT EXISTS ${_zubi_json_src}/json.hpp)
  message(FATAL_ERROR "nlohmann-json not found in ${_zubi_json_src} (apt-get install nlohmann-json3-dev)")
endif()
set(_zubi_json_inc ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${_zubi_json_inc})
if(NOT EXISTS ${_zubi_json_inc}/nlohmann)
  file(CREATE_LINK ${_zubi_json_src} ${_zubi_json_inc}/nlohmann SYMBOLIC)
endif()
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${_zubi_json_inc})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

# GoogleTest and GoogleMock from Debian's `googletest` sources (GTest::gtest, GTest::gmock,
# GTest::gtest_main), left out of `all` so that only the test binaries pull them in.
set(_zubi_gtest_src /usr/src/googletest)
if(NOT EXISTS ${_zubi_gtest_src}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${_zubi_gtest_src} (apt-get install googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
add_subdirectory(${_zubi_gtest_src} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
set(ZLIB_USE_STATIC_LIBS ON)  # a DLL of zlib would have to ship beside the tests
