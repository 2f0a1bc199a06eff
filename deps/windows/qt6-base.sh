# Qt Core, Gui and Widgets, static with a static runtime. Fonts through DirectWrite/GDI (no
# FreeType), no OpenGL; the host's tools (moc, rcc, uic) come from Debian's qt6-base-dev-tools.
source_package=qt6-base
depends=""

build() {
  local off=(network sql testlib dbus vulkan printsupport concurrent xml icu zstd freetype jpeg
             opengl opengl_dynamic dynamicgl tabletevent androiddeployqt direct2d1_1 pkg_config
             system_zlib system_png system_pcre2 system_harfbuzz system_freetype system_jpeg
             system_doubleconversion system_libb2 system_textmarkdownreader system_sqlite)
  cmake_build -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DFEATURE_static_runtime=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DQT_BUILD_BENCHMARKS=OFF -DINPUT_opengl=no $(printf -- "-DFEATURE_%s=OFF " "${off[@]}")
}
