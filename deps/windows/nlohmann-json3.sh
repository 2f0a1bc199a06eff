# nlohmann/json: headers and their CMake package only.
source_package=nlohmann-json3
depends=""

build() {
  cmake_build -DJSON_BuildTests=OFF -DJSON_Install=ON -DJSON_MultipleHeaders=ON
}
