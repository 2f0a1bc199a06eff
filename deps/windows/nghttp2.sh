# The HTTP/2 library libcurl speaks HTTP/2 through; the library alone, static.
source_package=nghttp2
depends=""

build() {
  cmake_build -DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON -DENABLE_SHARED_LIB=OFF \
    -DENABLE_DOC=OFF -DBUILD_TESTING=OFF
}
