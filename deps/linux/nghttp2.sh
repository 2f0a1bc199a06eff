# The HTTP/2 library libcurl uses, static (Debian ships it shared only).
source_package=nghttp2
depends=""

build() {
  cmake_build -DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON -DENABLE_SHARED_LIB=OFF \
    -DENABLE_DOC=OFF -DWITH_LIBXML2=OFF -DWITH_JEMALLOC=OFF -DENABLE_APP=OFF -DENABLE_HPACK_TOOLS=OFF
}
