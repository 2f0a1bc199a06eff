#!/usr/bin/env bash
# Regenerates every picture in Media/ from the SVG sources in src/.
#
# Tools: rsvg-convert (Debian librsvg2-bin), convert (imagemagick), png2icns (icnsutils).
# Works offline; the sources use no external fonts or images (letters are outlines).
#
# Icons come in a light and a dark variant from one SVG each: the SVG paints with
# currentColor and src/light.css or src/dark.css sets that colour. Every picture the
# window shows also gets an "@2x" file at twice the size, which Qt picks on high-DPI screens.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
src=$here/src
out=$here/Media

for tool in rsvg-convert convert png2icns; do
  if ! command -v "$tool" >/dev/null; then
    echo "render.sh: '$tool' not found (install librsvg2-bin, imagemagick and icnsutils)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# render SVG WIDTH HEIGHT OUTPUT [STYLESHEET]
render() {
  local svg=$1 width=$2 height=$3 output=$4 css=${5:-}
  local args=(-w "$width" -h "$height")
  [ -n "$css" ] && args+=(-s "$css")
  rsvg-convert "${args[@]}" "$svg" -o "$output"
}

# Word-marks of the two addon panels.
for name in tavro quelm; do
  render "$src/logo-$name.svg" 256 128 "$out/logo-$name.png"
  render "$src/logo-$name.svg" 512 256 "$out/logo-$name@2x.png"
done

# Icon pairs, as name:width (all are 16 pixels high).
for icon in patreon:16 discord:32 settings:16 info:16 trashcan:16; do
  name=${icon%%:*}
  width=${icon##*:}
  for variant in light dark; do
    render "$src/$name.svg" "$width" 16 "$out/$name-$variant.png" "$src/$variant.css"
    render "$src/$name.svg" $((width * 2)) 32 "$out/$name-$variant@2x.png" "$src/$variant.css"
  done
done

# Icons of the question and error boxes, which only ever show on the dark theme.
for name in question error; do
  render "$src/$name.svg" 32 32 "$out/$name-dark.png" "$src/dark.css"
  render "$src/$name.svg" 64 64 "$out/$name-dark@2x.png" "$src/dark.css"
done

# Program icon: the small sizes come from a simplified drawing on a 32-pixel grid.
for size in 16 24 32; do
  render "$src/logo-app-small.svg" "$size" "$size" "$work/app-$size.png"
done
for size in 48 64 128 256 512; do
  render "$src/logo-app.svg" "$size" "$size" "$work/app-$size.png"
done

cp "$work/app-256.png" "$out/logo-app.png"

convert "$work"/app-{16,32,48,256}.png "$out/logo-app-windows.ico"
convert "$work"/app-{16,24,32,48,64,128,256}.png "$out/logo-app.ico"
png2icns "$out/logo-app.icns" "$work"/app-{16,32,48,128,256,512}.png >/dev/null

# GIF keeps only on/off transparency: cut the soft edge at half opacity.
convert "$work/app-64.png" -channel A -threshold 50% +channel "$out/logo-app-linux.gif"

echo "render.sh: wrote $(find "$out" -maxdepth 1 -type f | wc -l) files to $out"
