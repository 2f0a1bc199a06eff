#!/bin/sh
# unzip_restore.sh ARCHIVE OUT_DIR: the reference for a restore: the archive unpacked with
# `unzip -o` into OUT_DIR, emptied first (as a restore replaces the folder's previous content).
set -eu
rm -rf "$2"
mkdir -p "$2"
unzip -o -q "$1" -d "$2"
