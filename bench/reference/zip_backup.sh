#!/bin/sh
# The backup with Info-ZIP:  zip_backup.sh GAME_DIR OUT_DIR [FLAVOR ...]
# For each client folder (default: those of the four that exist) 'zip -9 -r -q' of its WTF folder
# into OUT_DIR/<flavor>.zip, all started at once as the program's backup threads are, from / so
# that entry names are the path without its leading "/". An old archive is removed first (zip
# would update it). zip also stores folder entries, dot-files and its own extra fields.
set -eu
[ $# -ge 2 ] || { echo "usage: $0 GAME_DIR OUT_DIR [FLAVOR ...]" >&2; exit 2; }
game=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
shift 2
if [ $# -eq 0 ]; then
  for flavor in _retail_ _classic_ _classic_era_ _anniversary_; do
    if [ -d "$game/$flavor" ]; then set -- "$@" "$flavor"; fi
  done
fi
started=""
for flavor in "$@"; do
  name=${flavor#_}
  name=${name%_}
  rm -f "$out/$name.zip"
  (cd / && exec zip -9 -r -q "$out/$name.zip" "${game#/}/$flavor/WTF") &
  started="$started $!"
done
status=0
for job in $started; do wait "$job" || status=1; done
exit $status
