# Cross-building for 64-bit Windows with Debian's mingw-w64 (posix threads, so that
# std::thread and std::jthread work), linked statically: the programs need no DLL beyond
# the system's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZANDREL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZANDREL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZANDREL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZANDREL_MINGW_TRIPLE}-windres)

# Libraries built for the target from Debian's sources (scripts/build-debian-lib: libspng,
# zlib) live in the build tree's deps/ folder, a root of its own; pkg-config finds them there
# through PKG_CONFIG_LIBDIR, which scripts/build-windows sets. It comes first: its static zlib
# before the DLL import library in the compiler's folder.
set(CMAKE_FIND_ROOT_PATH ${CMAKE_BINARY_DIR}/deps /usr/${ZANDREL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs run under wine64 (ctest, and test discovery at test time).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine64-run)
