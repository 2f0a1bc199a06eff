# libdeflate, static.
source_package=libdeflate
depends=""

build() {
  make -j"$JOBS" libdeflate.a PREFIX="$PREFIX" LIBDIR="$PREFIX/lib" DISABLE_SHARED=1
  make install PREFIX="$PREFIX" LIBDIR="$PREFIX/lib" DISABLE_SHARED=1 >/dev/null
  rm -rf "$PREFIX/bin"
}
