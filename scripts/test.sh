#!/usr/bin/env bash
# Sets up everything and runs every test: C++ (core, command line, shell), the page's unit tests
# and the end-to-end tests of the real app.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh

if [[ -f ui/package.json ]]; then
  (cd ui && npm run build)
fi

cmake --preset dev
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"

if [[ -f ui/package.json ]]; then
  (cd ui && npm test)
fi

if [[ -f e2e/package.json ]]; then
  (cd e2e && npm test)
fi
