#!/usr/bin/env bash
# Configures and builds Duskell (Release) into ./build, or into $DUSKELL_BUILD_DIR when set.
# Arguments are passed to CMake's configure step, e.g. -DDUSKELL_WERROR=ON.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${DUSKELL_BUILD_DIR:-$root/build}"

if ! command -v cmake >/dev/null; then
    echo "build: cmake is missing; run scripts/install-deps.sh first." >&2
    exit 1
fi

cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$build_dir" -j2
echo "build: done, in $build_dir"
