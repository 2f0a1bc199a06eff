# The machinery of scripts/release-deps: the sources, the store, the build of one recipe. The build
# environment and the helpers recipes call are in build-env.sh. A recipe is a bash file that sets
#   source_package=NAME   the Debian source package it builds
#   depends="A B"         the recipes of the same system it builds against (their prefixes are
#                         searched by CMake, pkg-config and the compilers)
# and defines build(), which runs under nice inside the unpacked source tree (Debian's patches
# applied) and installs into $PREFIX. It can use $JOBS, $HOST (empty for a native build), $TOOLCHAIN
# (empty for a native build), $DEPS (the prefixes of its depends) and the helpers below.

# A recipe's field, read without running the recipe.
recipe_field() {
  sed -n "s/^$2=\"\{0,1\}\([^\"]*\)\"\{0,1\}\$/\1/p" "$1" | head -n 1
}

# The files of a system's toolchain, one a line (part of every library's hash).
toolchain_files() {
  case $1 in
    windows) echo "$root/deps/windows/mingw-w64.cmake" ;;
    linux) printf '%s\n' "$root/deps/linux/toolchain.cmake" "$root/deps/linux/sysroot.sh" \
             "$root/deps/linux/glibc-compat.c" ;;
  esac
}

# The Linux sysroot of the toolchain: made once into the cache (its name is the hash of its
# files), under a lock; prints its path.
linux_sysroot() {
  local hash dir
  hash=$(cat "$root/deps/linux/sysroot.sh" "$root/deps/linux/glibc-compat.c" | sha256sum | cut -c1-16)
  dir=$cache/sysroot-linux-$hash
  exec 7> "$dir.lock"
  flock 7
  # A sysroot without the C library's headers was left by a run whose download failed (this
  # runs in a command substitution, where a failing command does not end the script).
  if [ ! -f "$dir/.complete" ] || [ ! -f "$dir/usr/include/stdio.h" ]; then
    echo "release-deps: making the sysroot $dir" >&2
    rm -rf "$dir.partial"
    if ! command -v mmdebstrap >/dev/null; then
      echo "release-deps: mmdebstrap is missing (scripts/install-deps installs it)" >&2
      return 1
    fi
    make_sysroot "$dir.partial" "$root/deps/linux/glibc-compat.c" >&2
    if [ ! -f "$dir.partial/usr/include/stdio.h" ]; then
      echo "release-deps: the sysroot $dir could not be made" >&2
      return 1
    fi
    rm -rf "$dir"
    mv "$dir.partial" "$dir"
    date -u +%FT%TZ > "$dir/.complete"
  fi
  exec 7>&-
  echo "$dir"
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Adds source-package entries mirroring the machine's own Debian package entries, once, so that
# `apt-get source` finds the sources of exactly the packages this machine installs.
enable_debian_sources() {
  local list=/etc/apt/sources.list.d/quelm-release-deps.sources
  [ -f "$list" ] && return 0
  local found=0 tmp
  tmp=$(mktemp)
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    grep -q -i '^URIs:.*debian' "$f" || continue
    # Each deb822 stanza of binary packages, repeated as a stanza of source packages.
    awk 'BEGIN { RS=""; ORS="\n\n" }
         /(^|\n)Types:[^\n]*deb([ \t]|\n|$)/ && !/(^|\n)Types:[^\n]*deb-src/ {
           sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f" >> "$tmp"
    found=1
  done
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*debian.*\)$/deb-src \1/p' /etc/apt/sources.list > "$tmp.list"
    [ -s "$tmp.list" ] && { as_root install -m 0644 "$tmp.list" /etc/apt/sources.list.d/quelm-release-deps.list; found=1; }
    rm -f "$tmp.list"
  fi
  if [ -s "$tmp" ]; then
    as_root install -m 0644 "$tmp" "$list"
  fi
  rm -f "$tmp"
  [ "$found" -eq 1 ] || { echo "release-deps: no Debian package source found in /etc/apt" >&2; return 1; }
  as_root apt-get update -q >/dev/null
}

# Unpacks Debian's source of $1, with its patches applied, into the folder $2. The downloaded
# files are kept in the cache, so a rebuild does not download them again.
unpack_source() {
  local package=$1 dest=$2 dir=$cache/sources/$1
  # The Windows and the Linux build may want the same source at once.
  exec 8> "$dir.lock"
  flock 8
  if ! ls "$dir"/*.dsc >/dev/null 2>&1; then
    enable_debian_sources
    # The newest version the mirrors list first; an older one when its files cannot be had (a
    # mirror may list a security update whose sources it does not serve).
    local version got=
    for version in $(apt-cache showsrc "$package" | awk '/^Version:/ { print $2 }' | sort -r -V -u); do
      rm -rf "$dir.partial"
      mkdir -p "$dir.partial"
      if (cd "$dir.partial" && apt-get source --download-only -q "$package=$version" >/dev/null 2>&1); then
        got=$version
        break
      fi
      echo "release-deps: the sources of $package $version cannot be downloaded; trying an older version" >&2
    done
    [ -n "$got" ] || (cd "$dir.partial" && apt-get source --download-only -q "$package")
    rm -rf "$dir"
    mv "$dir.partial" "$dir"
  fi
  exec 8>&-
  dpkg-source -x "$(ls "$dir"/*.dsc | head -n 1)" "$dest" >/dev/null
}

# Builds one recipe into its store folder $3 (release-deps calls this).
build_library() {
  local os=$1 recipe=$2 out=$3 jobs=$4 store=$5
  local -n hashes=$6
  local lib deps dep_prefixes=() work
  lib=$(basename "$recipe" .sh)
  deps=$(recipe_field "$recipe" depends)
  for dep in $deps; do dep_prefixes+=("$store/$dep-${hashes[$dep]}"); done
  work=$cache/work/$os-$lib
  echo "release-deps: building $lib for $os" >&2
  rm -rf "$work" "$out" "$out.seeded"
  mkdir -p "$work"
  # In the background and waited for: a subshell tested with || would run on past a failing step.
  (
    set -euo pipefail
    # Long compiles leave the machine usable.
    renice -n 10 -p "$BASHPID" >/dev/null
    source "$recipe"
    unpack_source "$source_package" "$work/src"
    cd "$work/src"
    export PREFIX=$out JOBS=$jobs DEPS="${dep_prefixes[*]}"
    source "$root/deps/build-env.sh"
    setup_build_env "$os"
    [ "$os" != linux ] || setup_sysroot_env
    build
  ) > "$work.log" 2>&1 &
  wait $! || {
    echo "release-deps: building $lib failed; the last lines of $work.log:" >&2
    tail -n 40 "$work.log" >&2
    rm -rf "$out"
    return 1
  }
  relocate_folder "$out"
  date -u +%FT%TZ > "$out/.complete"
  rm -rf "$work"
}

# Makes a store folder (or a prefix) usable wherever the cache lives: the absolute store paths a
# build writes into pkg-config files become ${pcfiledir}-relative, and those in CMake target files
# ${_IMPORT_PREFIX}-relative. Every store folder of a prefix is merged into one folder, so a path
# into any store folder becomes a path into the folder at hand. Running it again changes nothing.
relocate_folder() {
  local dir=$1 store_path='/[^ ;"]*/store/[a-z]*/[A-Za-z0-9_.+-]*-[0-9a-f]\{16\}' file rel
  # The Linux sysroot: every folder has a link "sysroot" to it (release-deps).
  local sysroot_path='/[^ ;"]*/sysroot-linux-[0-9a-f]\{16\}'
  while IFS= read -r -d '' file; do
    grep -q "$store_path\|$sysroot_path" "$file" || continue
    case $file in
      *.pc)
        rel=$(realpath -m --relative-to="$(dirname "$file")" "$dir")
        sed -i -e "s|$store_path|\${pcfiledir}/$rel|g" \
          -e "s|$sysroot_path|\${pcfiledir}/$rel/sysroot|g" "$file" ;;
      *)
        # Only target files compute _IMPORT_PREFIX from their own place.
        grep -q '_IMPORT_PREFIX' "$file" && sed -i -e "s|$store_path|\${_IMPORT_PREFIX}|g" \
          -e "s|$sysroot_path|\${_IMPORT_PREFIX}/sysroot|g" "$file" ;;
    esac
  done < <(find "$dir" \( -name '*.pc' -o -name '*Targets.cmake' -o -name '*Targets-*.cmake' \) \
             -type f -print0)
}

# Takes a store folder from a seed tarball instead of building it: $1 the tarball, $2 the store
# folder it must hold (its top entry is that folder's name). The tarball is checked and unpacked
# under a temporary name, then renamed, so a half-unpacked folder is never taken for a built one.
# Returns non-zero, after saying why, when the tarball is missing or unusable.
unpack_seed() {
  local tarball=$1 out=$2 name tmp bad= listing outside
  name=$(basename "$out")
  if [ ! -f "$tarball" ]; then
    echo "release-deps: no seed $tarball; building $name from source" >&2
    return 1
  fi
  rm -rf "$out".seed.*
  tmp=$(mktemp -d "$out.seed.XXXXXX")
  if ! listing=$(tar -tJf "$tarball" 2>/dev/null); then
    bad="the archive is damaged"
  elif outside=$(grep -v -x -E "$name(/.*)?" <<< "$listing" | head -n 1); [ -n "$outside" ]; then
    bad="the entry $outside lies outside $name/"
  elif grep -q -E '(^|/)\.\.(/|$)' <<< "$listing"; then
    bad="an entry names .."
  elif ! tar -xJf "$tarball" -C "$tmp" --no-same-owner 2>/dev/null; then
    bad="it could not be unpacked"
  elif [ ! -f "$tmp/$name/.complete" ]; then
    bad=".complete is missing: it is not a finished build"
  fi
  if [ -n "$bad" ]; then
    rm -rf "$tmp"
    echo "release-deps: seed $tarball is unusable ($bad); building $name from source" >&2
    return 1
  fi
  relocate_folder "$tmp/$name"
  rm -rf "$out"
  mv "$tmp/$name" "$out"
  rmdir "$tmp"
  # Beside the folder, not in it: a prefix made of it says that it holds a seeded library, and a
  # release refuses it (scripts/package --release).
  echo "$tarball" > "$out.seeded"
  echo "release-deps: $name taken from the seed $tarball" >&2
}

# Writes the tarball of one store folder ($2) into the seed folder $1, in the form unpack_seed reads.
export_seed() {
  local dest=$1 folder=$2 name
  name=$(basename "$folder")
  mkdir -p "$dest"
  tar -C "$(dirname "$folder")" -cf - "$name" | xz -T0 -6 > "$dest/$name.tar.xz.partial"
  mv "$dest/$name.tar.xz.partial" "$dest/$name.tar.xz"
  echo "release-deps: wrote $dest/$name.tar.xz" >&2
}
