#!/usr/bin/env bash
# Installs what is missing, builds and runs every test with ctest.
#   ./test.sh              the normal build
#   ./test.sh --sanitize   also the AddressSanitizer + UndefinedBehaviorSanitizer build
set -euo pipefail
cd "$(dirname "$0")"

sanitize=0
for arg in "$@"; do
    case "$arg" in
    --sanitize) sanitize=1 ;;
    *) echo "usage: ./test.sh [--sanitize]" >&2; exit 2 ;;
    esac
done

export QT_QPA_PLATFORM=offscreen
scripts/setup.sh build
ctest --test-dir build --output-on-failure --parallel "$(nproc)"

if ((sanitize)); then
    scripts/setup.sh build-sanitize -DTOVICONF_SANITIZE=ON
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build-sanitize --output-on-failure --parallel "$(nproc)"
fi
