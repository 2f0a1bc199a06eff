# spdlog, compiled and static, with the fmt built beside it (Debian's source leaves its bundled
# copy out).
source_package=spdlog
depends="fmtlib"

build() {
  cmake_build -DSPDLOG_FMT_EXTERNAL=ON -DSPDLOG_BUILD_EXAMPLE=OFF -DSPDLOG_BUILD_TESTS=OFF \
    -DSPDLOG_BUILD_BENCH=OFF -DSPDLOG_INSTALL=ON
}
