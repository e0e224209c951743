#!/usr/bin/env bash
# Renders the application icon (res/icons/org.duskell.Duskell.svg) into the PNG sizes
# the hicolor theme expects, under res/icons/hicolor/. The PNGs are committed, so building
# needs no SVG renderer; run this again after changing the SVG. Needs rsvg-convert
# (Debian package librsvg2-bin).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
svg="$root/res/icons/org.duskell.Duskell.svg"
if ! command -v rsvg-convert >/dev/null; then
    echo "make-app-icons: rsvg-convert is missing: apt-get install librsvg2-bin" >&2
    exit 1
fi
for size in 16 22 24 32 48 64 128 256; do
    folder="$root/res/icons/hicolor/${size}x${size}/apps"
    mkdir -p "$folder"
    rsvg-convert --width "$size" --height "$size" "$svg" \
        --output "$folder/org.duskell.Duskell.png"
done
echo "make-app-icons: rendered $svg into $root/res/icons/hicolor/"
