# The HTTP/2 library libcurl speaks HTTP/2 through; the library alone, static. mingw-w64 has both
# clock_gettime (winpthreads) and GetTickCount64, and 1.52 then calls a function it left out:
# the Windows clock alone is used.
source_package=nghttp2
depends=""

build() {
  cmake_build -DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON -DENABLE_SHARED_LIB=OFF \
    -DENABLE_DOC=OFF -DBUILD_TESTING=OFF -DHAVE_CLOCK_GETTIME=0
}
