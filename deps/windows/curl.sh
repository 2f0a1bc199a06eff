# libcurl with Schannel, Windows' own TLS and certificate store (so certificates a company or an
# antivirus installed in Windows are trusted), HTTP/2 through nghttp2, zlib from mingw-w64's
# libz-mingw-w64-dev. The library only: no curl.exe. A static libcurl wants CURL_STATICLIB, and
# its static nghttp2 NGHTTP2_STATICLIB, wherever their headers are read.
source_package=curl
depends="nghttp2"

build() {
  local nghttp2=$DEPS
  cmake_build -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
    -DENABLE_UNICODE=ON \
    -DUSE_NGHTTP2=ON "-DNGHTTP2_INCLUDE_DIR=$nghttp2/include" \
    "-DNGHTTP2_LIBRARY=$nghttp2/lib/libnghttp2.a" -DCMAKE_C_FLAGS=-DNGHTTP2_STATICLIB \
    -DCURL_ZLIB=ON -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include \
    -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a
}
