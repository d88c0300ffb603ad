#!/usr/bin/env bash
# Measures the app's start-up time to page loaded and the memory of its processes after load.
#   bench/app_startup.sh [runs]        builds the app and the harness's packages when missing
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
if [[ -z "${WRENFOLD_APP:-}" ]]; then
  [[ -f build/CMakeCache.txt ]] || cmake --preset dev >/dev/null
  cmake --build build -j2 --target wrenfold >/dev/null
fi
[[ -d e2e/node_modules/puppeteer-core ]] || (cd e2e && npm ci --no-audit --no-fund >/dev/null)
exec node bench/app_startup.mjs "${1:-5}"
