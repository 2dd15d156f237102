#!/usr/bin/env bash
# Renders every fixture tests/data/NAME.svg with headless Chromium into tests/data/NAME.chromium.png
# (200 × 200 CSS pixels at scale 2, transparent background). The references are committed; the
# tests compare against them and never need Chromium. Run by hand after changing a fixture.
set -euo pipefail
cd "$(dirname "$0")/tests/data"
for svg in "${@:-*.svg}"; do
  for f in $svg; do
    name=${f%.svg}
    profile=$(mktemp -d)
    chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
      --disable-background-networking --disable-component-update --disable-sync \
      --user-data-dir="$profile" --hide-scrollbars --default-background-color=00000000 \
      --force-device-scale-factor=2 --window-size=200,200 \
      --screenshot="$PWD/$name.chromium.png" "file://$PWD/$f" >/dev/null 2>&1
    rm -rf "$profile"
    echo "$name.chromium.png"
  done
done
