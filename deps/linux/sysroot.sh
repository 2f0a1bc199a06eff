# The system the Linux release is built against: Debian 11 (bullseye), glibc 2.31. A program
# linked against a glibc runs on that glibc and every later one, so building against the oldest
# supported system lets the release start on Debian 11, 12 and 13, Ubuntu 20.04 and later and the
# distributions built on them. The compiler stays this machine's GCC 12 (C++20 as the program is
# written); only the C library, the kernel headers and the X, xkbcommon, fontconfig and FreeType
# libraries the executable links to come from the older system, as their headers and link
# libraries in a folder (a sysroot) that no program runs in.
#
# Sourced by scripts/release-deps, and part of every Linux library's hash.

sysroot_suite=bullseye
sysroot_packages=(
  libc6-dev linux-libc-dev libgcc-s1 zlib1g-dev libbz2-dev liblzma-dev
  libx11-dev libx11-xcb-dev libxcb1-dev libxcb-icccm4-dev libxcb-image0-dev libxcb-keysyms1-dev
  libxcb-randr0-dev libxcb-render0-dev libxcb-render-util0-dev libxcb-shape0-dev libxcb-shm0-dev
  libxcb-sync-dev libxcb-xfixes0-dev libxcb-xkb-dev libxcb-xinput-dev libxcb-util-dev
  libxkbcommon-dev libxkbcommon-x11-dev libfontconfig-dev libfreetype-dev
  # Headers only: Qt's accessibility bridge takes AT-SPI's constants from them and links nothing.
  libatspi2.0-dev
)

# This machine's Debian mirrors, for another suite: "deb URI SUITE[-updates|-security] COMPONENTS".
debian_mirror_lines() {
  local suite=$1 f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v suite="$suite" 'BEGIN { RS=""; FS="\n" }
      /(^|\n)Types:([^\n]* )?deb( |\n|$)/ {
        uri = ""; suites = ""; comps = ""
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^URIs:/) { uri = $i; sub(/^URIs:[ \t]*/, "", uri); sub(/[ \t].*/, "", uri) }
          if ($i ~ /^Suites:/) { suites = $i; sub(/^Suites:[ \t]*/, "", suites) }
          if ($i ~ /^Components:/) { comps = $i; sub(/^Components:[ \t]*/, "", comps) }
        }
        n = split(suites, s, /[ \t]+/)
        for (j = 1; j <= n; j++) {
          rest = s[j]; sub(/^[a-z]+/, "", rest)
          print "deb " uri " " suite rest " " comps
        }
      }' "$f"
  done
  if [ -f /etc/apt/sources.list ]; then
    awk -v suite="$suite" '$1 == "deb" && $2 !~ /^\[/ {
        rest = $3; sub(/^[a-z]+/, "", rest); $3 = suite rest; print }' /etc/apt/sources.list
  fi
}

# Makes the sysroot in the folder $1 (which must not exist), with $2 the C file of the few glibc
# functions GCC 12's static C++ runtime expects of a newer glibc.
make_sysroot() {
  local dest=$1 compat=$2 mirrors link target file rel
  mapfile -t mirrors < <(debian_mirror_lines "$sysroot_suite" | sort -u)
  [ ${#mirrors[@]} -gt 0 ] || { echo "release-deps: no Debian mirror found in /etc/apt" >&2; return 1; }
  # extract: the packages' files only, nothing configured or run.
  mmdebstrap --quiet --variant=extract --include="$(IFS=,; echo "${sysroot_packages[*]}")" \
    "$sysroot_suite" "$dest" "${mirrors[@]}"
  # Links to absolute paths would lead the linker out of the sysroot, to this machine's libraries.
  while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$dest$target")" "$link"
  done < <(find "$dest/usr" "$dest/lib" "$dest/lib64" -type l -lname '/*' -print0)
  # pkg-config files name /usr: make them name the sysroot's, wherever the cache lives.
  while IFS= read -r -d '' file; do
    rel=$(realpath -m --relative-to="$(dirname "$file")" "$dest")
    sed -i -E "s#(^[A-Za-z_]+=|-I|-L|[ =])/usr(/|\$| )#\1\${pcfiledir}/$rel/usr\2#g" "$file"
  done < <(find "$dest/usr/lib" "$dest/usr/share" -name '*.pc' -print0)
  # GCC 12's C++ headers: with --sysroot, GCC looks for them inside the sysroot.
  mkdir -p "$dest/usr/include/c++" "$dest/usr/include/x86_64-linux-gnu/c++"
  cp -a /usr/include/c++/12 "$dest/usr/include/c++/"
  cp -a /usr/include/x86_64-linux-gnu/c++/12 "$dest/usr/include/x86_64-linux-gnu/c++/"
  mkdir -p "$dest/usr/lib/quelm"
  gcc $(sysroot_flags "$dest") -O2 -Wall -Werror -c "$compat" -o "$dest/usr/lib/quelm/glibc-compat.o"
}

# The compiler flags that build against the sysroot $1. -B puts its library folders before the
# host's multiarch folder, which GCC otherwise searches first even with --sysroot.
sysroot_flags() {
  echo "--sysroot=$1 -B$1/usr/lib/x86_64-linux-gnu/ -B$1/lib/x86_64-linux-gnu/"
}

# The linker flags: shared libraries' own dependencies are looked up in the sysroot too.
sysroot_link_flags() {
  echo "$(sysroot_flags "$1") -Wl,-rpath-link,$1/lib/x86_64-linux-gnu:$1/usr/lib/x86_64-linux-gnu"
}

# After setup_build_env: this machine's GCC against the sysroot $QUELM_SYSROOT, for autotools and
# make as for CMake.
setup_sysroot_env() {
  export TOOLCHAIN=$root/deps/linux/toolchain.cmake CC=gcc CXX=g++
  CFLAGS="$(sysroot_flags "$QUELM_SYSROOT")"
  export CFLAGS CXXFLAGS=$CFLAGS
  LDFLAGS="$LDFLAGS $(sysroot_link_flags "$QUELM_SYSROOT")"
  export PKG_CONFIG_LIBDIR=$QUELM_SYSROOT/usr/lib/x86_64-linux-gnu/pkgconfig:$QUELM_SYSROOT/usr/share/pkgconfig
}
