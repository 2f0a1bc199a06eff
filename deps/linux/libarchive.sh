# libarchive for tar with gzip, bzip2 and xz, static; those three from the sysroot's static archives.
# Nothing else: no ACLs, crypto, XML, zstd or lz4.
source_package=libarchive
depends=""

build() {
  # Debian's patches touch the autotools inputs: regenerate with this machine's autotools, as
  # Debian's own build does.
  autoreconf -fi
  autotools_build --disable-bsdtar --disable-bsdcpio --disable-bsdcat --disable-acl \
    --without-xml2 --without-expat --without-openssl --without-nettle --without-mbedtls \
    --without-lz4 --without-zstd --without-lzo2 --without-cng --without-libb2 \
    --with-zlib --with-bz2lib --with-lzma
}
