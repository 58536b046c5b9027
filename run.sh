#!/usr/bin/env bash
# Installs what is missing, builds everything and starts Toviconf.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh build
if [ ! -x build/app/toviconf ]; then
    echo "Everything is built; the main window is not built yet, so there is no program to start."
    exit 0
fi
# The program reads its branding ini from the working folder: run it from a folder that holds one.
# The copy there keeps the adapter chosen at the last close.
mkdir -p build/run
[ -f build/run/toviconf.ini ] || cp app/toviconf.ini build/run/toviconf.ini
cd build/run
exec ../app/toviconf "$@"
