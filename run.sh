#!/usr/bin/env bash
# Installs what is missing, builds the programs (not the tests and benchmarks) and starts Toviconf.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh --programs build
# The program reads its branding ini from the working folder: run it from a folder that holds one.
# The copy there keeps the adapter chosen at the last close.
mkdir -p build/run
[ -f build/run/toviconf.ini ] || cp app/toviconf.ini build/run/toviconf.ini
cd build/run
exec ../app/toviconf "$@"
