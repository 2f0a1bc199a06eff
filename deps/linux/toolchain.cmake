# The Linux release's toolchain: this machine's GCC 12 against the sysroot of
# deps/linux/sysroot.sh (glibc 2.31), for the libraries of scripts/release-deps and for the
# program (scripts/package). QUELM_SYSROOT names the sysroot (a -D option or the environment).
if(NOT QUELM_SYSROOT)
    set(QUELM_SYSROOT "$ENV{QUELM_SYSROOT}")
endif()
if(NOT IS_DIRECTORY "${QUELM_SYSROOT}/usr/lib/quelm")
    message(FATAL_ERROR "QUELM_SYSROOT (\"${QUELM_SYSROOT}\") is no sysroot of scripts/release-deps")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUELM_SYSROOT)

set(CMAKE_SYSROOT "${QUELM_SYSROOT}")
# Programs (perl, the Qt host tools) are this machine's; the sysroot's never run.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# Before the host's multiarch folder, which GCC searches even with --sysroot.
set(_sysroot_libs "-B${QUELM_SYSROOT}/usr/lib/x86_64-linux-gnu/ -B${QUELM_SYSROOT}/lib/x86_64-linux-gnu/")
string(APPEND CMAKE_C_FLAGS_INIT " ${_sysroot_libs}")
string(APPEND CMAKE_CXX_FLAGS_INIT " ${_sysroot_libs}")
# GCC 12's C++ runtime is linked in (the sysroot's is older); libgcc stays the system's shared
# one, because GCC 12's static unwinder needs glibc 2.35.
set(_sysroot_link "-static-libstdc++ -Wl,-rpath-link,${QUELM_SYSROOT}/lib/x86_64-linux-gnu:${QUELM_SYSROOT}/usr/lib/x86_64-linux-gnu")
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " ${_sysroot_link}")
string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " ${_sysroot_link}")
string(APPEND CMAKE_MODULE_LINKER_FLAGS_INIT " ${_sysroot_link}")
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "${QUELM_SYSROOT}/usr/lib/quelm/glibc-compat.o")

# pkg-config finds the sysroot's libraries, not this machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${QUELM_SYSROOT}/usr/lib/x86_64-linux-gnu/pkgconfig:${QUELM_SYSROOT}/usr/share/pkgconfig")
