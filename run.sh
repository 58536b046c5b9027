#!/usr/bin/env bash
# Installs what is missing, builds everything and starts Toviconf.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh build
if [ -x build/app/toviconf ]; then
    cd build/app && exec ./toviconf "$@"
fi
echo "Everything is built; the main window is not built yet, so there is no program to start."
