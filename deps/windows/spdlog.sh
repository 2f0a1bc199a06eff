# spdlog against the fmt recipe, as Debian builds it for Linux (SPDLOG_FMT_EXTERNAL): both builds
# of the program then compile the same logging code against the same fmt.
source_package=spdlog
depends="fmtlib"

build() {
  cmake_build -DSPDLOG_FMT_EXTERNAL=ON -DSPDLOG_BUILD_EXAMPLE=OFF -DSPDLOG_BUILD_TESTS=OFF \
    -DSPDLOG_BUILD_BENCH=OFF -DSPDLOG_BUILD_SHARED=OFF -DSPDLOG_INSTALL=ON
}
