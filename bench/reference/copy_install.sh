#!/bin/sh
# What writing the installed files costs without inflating them:  copy_install.sh TREE GAME_DIR
# TREE holds the package extracted. For each client folder with Interface/AddOns, in turn: remove
# the addon's folders and 'cp -r' them in from TREE.
set -eu
[ $# -eq 2 ] || { echo "usage: $0 TREE GAME_DIR" >&2; exit 2; }
tree=$1
game=$2
for flavor in _retail_ _classic_ _classic_era_ _anniversary_; do
  addons="$game/$flavor/Interface/AddOns"
  [ -d "$addons" ] || continue
  rm -rf "$addons/Tavro" "$addons/Tavro_Options" "$addons/Tavro_Libraries"
  cp -r "$tree/Tavro" "$tree/Tavro_Options" "$tree/Tavro_Libraries" "$addons/"
done
