# Cross-compiles for 64-bit Windows with mingw-w64. The -posix compiler variant is the one whose
# C++ library has std::thread and std::mutex. The prefixes of libraries built for Windows
# (scripts/release-deps) are searched when listed in QUELM_DEPS_ROOTS, a CMake list given as a
# variable or in the environment.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT QUELM_DEPS_ROOTS AND DEFINED ENV{QUELM_DEPS_ROOTS})
    set(QUELM_DEPS_ROOTS "$ENV{QUELM_DEPS_ROOTS}")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${QUELM_DEPS_ROOTS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A static link leaves no mingw runtime DLLs to copy next to the programs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
