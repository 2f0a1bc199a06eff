# libdeflate, the fast deflate of the backups: its Makefile picks mingw-w64 up from CC. Only the
# static library is built; it is installed under the usual name libdeflate.a.
source_package=libdeflate
depends=""

build() {
  make -j"$JOBS" CC="$CC" AR="$AR" DISABLE_SHARED=1 libdeflatestatic.lib
  install -D -m 0644 libdeflatestatic.lib "$PREFIX/lib/libdeflate.a"
  install -D -m 0644 libdeflate.h "$PREFIX/include/libdeflate.h"
}
