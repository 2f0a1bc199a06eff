# fmt, static, for spdlog.
source_package=fmtlib
depends=""

build() {
  cmake_build -DFMT_DOC=OFF -DFMT_TEST=OFF -DFMT_INSTALL=ON
}
