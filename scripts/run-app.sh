#!/usr/bin/env bash
# Builds whatever is missing or out of date (the page included) and starts the app.
#   scripts/run-app.sh                          the dev build in build/
#   BUILD_PRESET=release scripts/run-app.sh     the optimised build in build-release/
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${BUILD_PRESET:-dev}"
build_dir="$root/build"
[[ "$preset" == release ]] && build_dir="$root/build-release"

cd "$root"
[[ -f "$build_dir/CMakeCache.txt" ]] || cmake --preset "$preset" >/dev/null
cmake --build "$build_dir" -j2 --target wrenfold
exec "$build_dir/wrenfold"
