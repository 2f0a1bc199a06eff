# Cross-compiles for 64-bit Windows with mingw-w64 and runs the results under wine. The compilers
# and the search of the release libraries (QUELM_DEPS_ROOTS) are those the libraries themselves
# are built with.
include(${CMAKE_CURRENT_LIST_DIR}/../deps/windows/mingw-w64.cmake)

# Every program built here (tests and test discovery alike) runs through wine, in a prefix of
# its own inside the build folder.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run ${CMAKE_BINARY_DIR}/wine-prefix)
