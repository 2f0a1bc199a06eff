# OpenSSL for libcurl's TLS, static, from Debian 12's source with its security fixes (the
# sysroot's system has only OpenSSL 1.1, whose support has ended). Only the libraries: no
# command-line tool, no tests. Its own configuration is read from Debian's place, /usr/lib/ssl,
# where it is there; the program names its certificates itself.
source_package=openssl
depends=""

build() {
  # The sysroot flags as Configure arguments: CFLAGS from the environment would replace
  # OpenSSL's own optimisation flags.
  env -u CFLAGS -u CXXFLAGS -u LDFLAGS ./Configure linux-x86_64 no-shared no-tests \
    --prefix="$PREFIX" --libdir=lib --openssldir=/usr/lib/ssl $(sysroot_flags "$QUELM_SYSROOT")
  make -j"$JOBS" build_libs
  make install_dev >/dev/null
}
