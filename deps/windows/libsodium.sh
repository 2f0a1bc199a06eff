# libsodium (Ed25519 and BLAKE2b of the update signatures). A static libsodium wants
# SODIUM_STATIC wherever its header is read.
source_package=libsodium
depends=""

build() {
  ./autogen.sh -s
  autotools_build --disable-ssp
}
