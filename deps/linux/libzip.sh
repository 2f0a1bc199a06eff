# libzip, static, with zlib, bzip2 and xz from the sysroot's static archives; no encryption.
source_package=libzip
depends=""

build() {
  cmake_build -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
    -DENABLE_GNUTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF \
    -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=ON -DENABLE_LZMA=ON -DZLIB_USE_STATIC_LIBS=ON \
    -DBZIP2_LIBRARY_RELEASE="$QUELM_SYSROOT/usr/lib/x86_64-linux-gnu/libbz2.a" \
    -DLIBLZMA_LIBRARY="$QUELM_SYSROOT/usr/lib/x86_64-linux-gnu/liblzma.a"
}
