# libcurl for HTTPS only, static: TLS through OpenSSL (deps/linux/openssl.sh), zlib from the
# sysroot's static archive, HTTP/2 through nghttp2. No built-in certificate path: Debian's would
# be wrong on other distributions, so the program finds the system's store when it starts.
source_package=curl
depends="nghttp2 openssl"

build() {
  cmake_build -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DHTTP_ONLY=ON \
    -DCURL_USE_OPENSSL=ON -DOPENSSL_USE_STATIC_LIBS=ON -DCURL_ZLIB=ON -DZLIB_USE_STATIC_LIBS=ON \
    -DUSE_NGHTTP2=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBSSH2=OFF \
    -DCURL_USE_GSSAPI=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DUSE_LIBRTMP=OFF \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_CA_FALLBACK=OFF -DENABLE_THREADED_RESOLVER=ON
}
