#!/bin/sh
# Renders the icon's SVG to the PNG sizes installed in the hicolor theme.
# Run once when icons/lumeo.svg changes (needs rsvg-convert, Debian's
# librsvg2-bin) and commit the results.
set -eu
cd "$(dirname "$0")/../icons"
for size in 48 128 256; do
    mkdir -p "${size}x${size}"
    rsvg-convert -w "$size" -h "$size" -o "${size}x${size}/lumeo.png" lumeo.svg
done
