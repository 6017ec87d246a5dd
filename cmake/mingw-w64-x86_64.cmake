# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (g++ 12, posix threads, so
# std::thread and std::mutex work through winpthreads).
# Use: cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZUBI_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZUBI_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZUBI_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZUBI_MINGW_PREFIX}-windres)

# Headers and libraries for the target come from the mingw tree only; programs (the
# build's own tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${ZUBI_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtime (libgcc, libstdc++, winpthread) goes into each executable, so it
# runs on a bare Windows without the mingw DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Line tables only in the default build type: objects a third of the size and compiles
# about a third faster than with full debug information, and stacks still name file and
# line.
set(CMAKE_C_FLAGS_RELWITHDEBINFO_INIT "-O2 -g1 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO_INIT "-O2 -g1 -DNDEBUG")
