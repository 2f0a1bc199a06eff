# The portable Linux release (scripts/package --os linux), built with deps/linux/toolchain.cmake
# against glibc 2.31. Every library of the program comes from the static prefix of
# scripts/release-deps, which is on CMAKE_PREFIX_PATH, or from the sysroot's static archives of
# zlib, bzip2 and xz; the C++ runtime is linked in too (by the toolchain). What stays shared is
# what every desktop distribution carries with a stable interface: glibc, libgcc_s, and the X11,
# xcb, xkbcommon, fontconfig and FreeType libraries Qt's xcb platform plugin uses. Included once
# Qt is found (those libraries are found with it, shared) and before the other libraries.
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(ZLIB_USE_STATIC_LIBS TRUE)
# Static archives only from here on, with the private libraries pkg-config lists for them.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(PKG_CONFIG_ARGN --static)
