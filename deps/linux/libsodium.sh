# libsodium, static.
source_package=libsodium
depends=""

build() {
  [ -x configure ] || ./autogen.sh -s
  autotools_build --disable-dependency-tracking
}
