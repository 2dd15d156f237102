#!/bin/sh
# Draws the kit gallery in the cupertino theme, light and dark, with ulvo-shot into the pictures
# kept beside the ulvo-shot goldens.
#   sh ulvo-kit/tools/shoot_gallery.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
out=$here/tools/ulvo-shot/tests/golden
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for scheme in light dark; do
  sed "s/data-scheme='light'/data-scheme='$scheme'/" "$here/ulvo-kit/tests/data/gallery.xml" > "$tmp/gallery.xml"
  "$build/bin/ulvo-shot" "$tmp/gallery.xml" "$here/ulvo-kit/data/kit.css" --viewport 1060x1640 \
    --font "$here/ulvo/fonts/NotoSans-Regular.ttf" --font "$here/ulvo/fonts/NotoSans-Bold.ttf" \
    --image "kit-tick-light=$here/ulvo-kit/data/kit-tick-light.png" --image "kit-tick-dark=$here/ulvo-kit/data/kit-tick-dark.png" \
    --image "kit-chevron-light=$here/ulvo-kit/data/kit-chevron-light.png" --image "kit-chevron-dark=$here/ulvo-kit/data/kit-chevron-dark.png" \
    -o "$out/kit_gallery_cupertino_$scheme.png"
done
