# Qt Core, Gui and Widgets with the xcb platform plugin, static. The X libraries, xkbcommon,
# fontconfig and FreeType are the system's, linked dynamically: every desktop distribution has
# them with a stable interface, and the system's fonts and keyboard settings come with them.
# zlib, libpng, HarfBuzz, PCRE2 and the rest are Qt's bundled copies, built in. No OpenGL (the
# window paints in software), no GLib or ICU, nothing of networking, SQL or printing. D-Bus only
# for the accessibility bridge (AT-SPI, what screen readers on Linux read): Qt loads the system's
# libdbus-1 when the program starts and goes on without it where it is missing, so the executable
# does not need it.
# The host's tools (moc, rcc, uic) of the same Qt version come from Debian's qt6-base-dev-tools.
source_package=qt6-base
depends=""

build() {
  local off=(network sql testlib dbus_linked glib icu vulkan printsupport concurrent xml zstd jpeg
             opengl egl eglfs kms gbm linuxfb vnc libudev evdev libinput mtdev tslib gtk3
             sessionmanager xcb_sm cups androiddeployqt system_zlib system_png system_pcre2
             system_harfbuzz system_jpeg system_doubleconversion system_libb2
             system_textmarkdownreader system_sqlite)
  local on=(dbus accessibility accessibility_atspi_bridge xcb xcb_xlib xkbcommon xkbcommon_x11
            fontconfig freetype system_freetype)
  cmake_build -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_FORCE_FIND_TOOLS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DQT_BUILD_BENCHMARKS=OFF -DINPUT_opengl=no $(printf -- "-DFEATURE_%s=OFF " "${off[@]}") \
    $(printf -- "-DFEATURE_%s=ON " "${on[@]}")
}
