#!/bin/sh
# The install with Info-ZIP:  unzip_install.sh PACKAGE.zip GAME_DIR
# For each client folder with Interface/AddOns, in turn: remove the addon's folders, 'unzip -q -o'
# the package into Interface/AddOns, remove what the program removes after an install (the
# options UI folder, .github, top-level .md files) and read the installed version back.
set -eu
[ $# -eq 2 ] || { echo "usage: $0 PACKAGE.zip GAME_DIR" >&2; exit 2; }
package=$1
game=$2
for flavor in _retail_ _classic_ _classic_era_ _anniversary_; do
  addons="$game/$flavor/Interface/AddOns"
  [ -d "$addons" ] || continue
  rm -rf "$addons/Tavro" "$addons/Tavro_Options" "$addons/Tavro_Libraries"
  unzip -q -o "$package" -d "$addons"
  rm -rf "$addons/Tavro_OptionsUI" "$addons/.github"
  for file in "$addons"/*.md; do
    if [ -f "$file" ]; then rm -f "$file"; fi
  done
  grep -q -m1 '^## Version: *[0-9]' "$addons"/Tavro/*Mainline.toc
done
