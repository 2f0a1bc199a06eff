# {fmt}, the formatting library spdlog is built against.
source_package=fmtlib
depends=""

build() {
  cmake_build -DFMT_TEST=OFF -DFMT_DOC=OFF -DFMT_INSTALL=ON
}
