# nlohmann/json: headers and its CMake package.
source_package=nlohmann-json3
depends=""

build() {
  cmake_build -DJSON_BuildTests=OFF -DJSON_Install=ON
}
