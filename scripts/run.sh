#!/usr/bin/env bash
# Sets up what is missing, builds, and starts Wrenfold.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
if [[ -f ui/package.json ]]; then
  (cd ui && npm run build)
fi
cmake --preset release >/dev/null
cmake --build build-release -j"$(nproc)"

app="build-release/src/lib/wrenfold"
if [[ -x "$app" ]]; then
  exec "$app"
fi
# Without the desktop shell, the same commands are reachable from the terminal.
echo "The desktop app is not part of this build; wrenfoldctl offers the same commands:" >&2
exec build-release/src/cli/wrenfoldctl invoke load_profiles
