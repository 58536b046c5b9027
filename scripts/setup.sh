#!/usr/bin/env bash
# Shared set-up for run.sh and test.sh: install the Debian packages that are missing,
# then configure and build one build tree.
# Usage: scripts/setup.sh [--programs] BUILD_DIR [cmake options...]
#   --programs   build only toviconf, tovictl and tovisim, not the tests and benchmarks
set -euo pipefail

targets=()
if [ "${1:-}" = "--programs" ]; then
    targets=(--target toviconf tovictl tovisim)
    shift
fi

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libssl-dev liblzo2-dev
    libgtest-dev libgmock-dev libbenchmark-dev libpugixml-dev
    libqt6sql6-sqlite libqt6sql6-psql postgresql
    clang libclang-rt-14-dev
    iproute2 openssl
)
# The fleet report's test renders the page in a real browser; the programs alone do not need one.
if ((${#targets[@]} == 0)); then
    packages+=(chromium)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if ((${#missing[@]})); then
    echo "Installing missing packages: ${missing[*]}"
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build_dir=$1
shift
cmake -S "$(dirname "$0")/.." -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)" "${targets[@]}"
