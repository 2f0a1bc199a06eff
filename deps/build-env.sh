# The build environment of every recipe (part of each library's hash: a change here rebuilds all).
# $PREFIX, $JOBS and $DEPS are set by the caller.
setup_build_env() {
  local os=$1
  export QUELM_DEPS_ROOTS="${DEPS// /;}"
  local pc=() p
  for p in $DEPS; do pc+=("$p/lib/pkgconfig" "$p/share/pkgconfig"); done
  export PKG_CONFIG_PATH
  PKG_CONFIG_PATH=$(IFS=:; echo "${pc[*]}")
  for p in $DEPS; do
    CPPFLAGS="${CPPFLAGS:-} -I$p/include"; LDFLAGS="${LDFLAGS:-} -L$p/lib"
  done
  export CPPFLAGS="${CPPFLAGS:-}" LDFLAGS="${LDFLAGS:-}"
  if [ "$os" = windows ]; then
    export HOST=x86_64-w64-mingw32 TOOLCHAIN=$root/deps/windows/mingw-w64.cmake
    export CC=$HOST-gcc-posix CXX=$HOST-g++-posix AR=$HOST-ar RANLIB=$HOST-ranlib
    export WINDRES=$HOST-windres RC=$HOST-windres
    export PKG_CONFIG_LIBDIR=$PKG_CONFIG_PATH
  else
    export HOST= TOOLCHAIN=
  fi
}

# Configures, builds and installs a CMake project into $PREFIX, statically, for the target system.
cmake_build() {
  local args=(-S . -B _build -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_INSTALL_PREFIX=$PREFIX"
              -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON
              "-DCMAKE_PREFIX_PATH=${DEPS// /;}")
  [ -n "$TOOLCHAIN" ] && args+=("-DCMAKE_TOOLCHAIN_FILE=$TOOLCHAIN")
  cmake "${args[@]}" "$@"
  cmake --build _build -j"$JOBS"
  cmake --install _build >/dev/null
}

# Configures, builds and installs an autotools project into $PREFIX, static only.
autotools_build() {
  ./configure --prefix="$PREFIX" --libdir="$PREFIX/lib" ${HOST:+--host=$HOST} --disable-shared \
    --enable-static "$@"
  make -j"$JOBS"
  make install >/dev/null
}

