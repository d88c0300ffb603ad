#!/usr/bin/env bash
# Sets up everything and runs every test: C++ (core, command line, shell), the page's unit tests
# and the end-to-end tests of the real app.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh

# The build compiles the page into the app (running the page build when its sources changed).
cmake --preset dev
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"

(cd ui && npm test)

# The shipped build (what scripts/run.sh starts): the end-to-end tests check it has no test facilities.
cmake --preset release
cmake --build build-release -j"$(nproc)" --target wrenfold

WRENFOLD_APP="$root/build/wrenfold" bash scripts/e2e.sh
