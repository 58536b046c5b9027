#!/usr/bin/env bash
# Renders the program's icon (app/icons/toviconf.svg) at every size the resource and the install use.
# Needs rsvg-convert (Debian package librsvg2-bin); the PNGs are kept in the repository.
set -euo pipefail
cd "$(dirname "$0")/../app/icons"
for size in 16 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" toviconf.svg -o "toviconf-$size.png"
done
