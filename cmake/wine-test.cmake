# zubi_add_wine_test(NAME <name> TARGET <exe target> [ARGS <arg>...] [LABELS <label>...]
#                    [TIMEOUT <seconds>] [WM])
# Adds a ctest entry that runs a cross-built Windows test program under Wine, through
# scripts/wine-run.sh: the Wine prefix is <build dir>/wine-prefix (made once, reused), the
# program gets an Xvfb of its own (and openbox with WM), and the entry fails when the
# program's exit status is not 0. Entries share the prefix, so they run one at a time
# (RESOURCE_LOCK), and each stops the prefix's Wine processes when it ends. The program
# starts in the build folder; the entry's environment reaches it (DISPLAY is the Xvfb's).
set(ZUBI_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
cmake_path(NORMAL_PATH ZUBI_WINE_RUN)

function(zubi_add_wine_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "WM" "NAME;TARGET;TIMEOUT" "ARGS;LABELS")
  if(NOT arg_NAME OR NOT arg_TARGET)
    message(FATAL_ERROR "zubi_add_wine_test: NAME and TARGET are required")
  endif()
  set(options --xvfb)
  if(arg_WM)
    list(APPEND options --wm)
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 600)
  endif()
  add_test(NAME ${arg_NAME}
           COMMAND bash ${ZUBI_WINE_RUN} ${options} ${CMAKE_BINARY_DIR} $<TARGET_FILE:${arg_TARGET}> ${arg_ARGS}
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${arg_NAME} PROPERTIES RESOURCE_LOCK wine_prefix TIMEOUT ${arg_TIMEOUT}
                       LABELS "wine;${arg_LABELS}")
endfunction()
