#!/usr/bin/env bash
# Renders norvela.svg into the PNG sizes that are checked in beside it (hicolor/NxN/apps/).
# Run after changing the SVG; needs rsvg-convert (librsvg2-bin).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bash "$here/../../scripts/deps.sh" librsvg2-bin
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "$here/hicolor/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" "$here/norvela.svg" -o "$here/hicolor/${size}x${size}/apps/norvela.png"
done
