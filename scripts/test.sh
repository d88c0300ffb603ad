#!/usr/bin/env bash
# Sets up everything and runs every test: the portability check, C++ (core, command line, shell),
# the same C++ tests under AddressSanitizer and UBSan, a short run of every fuzz target, the page's
# unit tests and the end-to-end tests of the real app.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh

# First, as they take a second: no Linux-only call outside the platform seams, and no include that
# reaches a layer above its own.
bash scripts/check-portability.sh
bash scripts/check-layers.sh

# The build compiles the page into the app (running the page build when its sources changed).
cmake --preset dev
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"

# The core, the command line and the catalogue server with their tests under AddressSanitizer and
# UBSan (no app, no benchmarks); any undefined behaviour stops the test that met it.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cmake --preset asan
cmake --build build-asan -j"$(nproc)"
ctest --preset asan -j"$(nproc)"

# Each fuzz target for a few seconds from its seeds: a reader that crashes on them fails here.
bash scripts/fuzz.sh 5

(cd ui && npm test)

# The shipped build (what scripts/run.sh starts): the end-to-end tests check it has no test facilities.
cmake --preset release
cmake --build build-release -j"$(nproc)" --target wrenfold

WRENFOLD_APP="$root/build/wrenfold" bash scripts/e2e.sh
