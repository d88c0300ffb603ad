#!/usr/bin/env bash
# Runs the end-to-end tests against the real app: builds the app and installs the harness's
# packages when they are missing, then `npm test` in e2e/. Screenshots land in e2e/artifacts/.
#   WRENFOLD_APP=<binary> tests another build than build/wrenfold (HEARTHLOFT_BIN likewise for the server).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
if [[ -z "${WRENFOLD_APP:-}" ]]; then
  # Configured by the preset every time: the tests need its test facilities (the dialog script).
  cmake --preset dev >/dev/null
  cmake --build build -j2 --target wrenfold
fi
# The catalogue tests start a real Hearthloft (build/hearthloft/hearthloft, or $HEARTHLOFT_BIN).
if [[ -z "${HEARTHLOFT_BIN:-}" ]]; then
  [[ -f build/CMakeCache.txt ]] || cmake --preset dev >/dev/null
  cmake --build build -j2 --target hearthloft
fi
if [[ ! -d e2e/node_modules/puppeteer-core ]]; then
  (cd e2e && npm ci --no-audit --no-fund)
fi
cd e2e && exec npm test
