#!/usr/bin/env bash
# The Mod Browser page with 500 and 5,000 catalogue entries against bare rows of text.
#   bench/mod_browser_page.sh [runs]        builds the app and the harness's packages when missing
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
if [[ -z "${WRENFOLD_APP:-}" ]]; then
  [[ -f build/CMakeCache.txt ]] || cmake --preset dev >/dev/null
  cmake --build build -j2 --target wrenfold >/dev/null
fi
[[ -d e2e/node_modules/puppeteer-core ]] || (cd e2e && npm ci --no-audit --no-fund >/dev/null)
exec node bench/mod_browser_page.mjs "${1:-3}"
