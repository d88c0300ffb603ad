#!/usr/bin/env bash
# Sets up what is missing (packages, the page, the optimised build) and starts Wrenfold.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
if [[ "$(uname)" == Linux && -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "No display found: start a desktop session, or see scripts/run-headless.sh to run it offscreen." >&2
fi
BUILD_PRESET=release exec bash scripts/run-app.sh
