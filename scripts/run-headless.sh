#!/usr/bin/env bash
# Starts the app offscreen (no display needed) with the given HOME and DevTools port, for tests,
# screenshots and benchmarks. puppeteer-core connects with
#   puppeteer.connect({ browserURL: "http://127.0.0.1:<port>" })
#
#   scripts/run-headless.sh <home> [<port>]      port defaults to 9222
#   WRENFOLD_APP=<binary> overrides build/wrenfold; WRENFOLD_* settings pass through.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 <home> [<port>]" >&2
  exit 2
fi
home="$1"
port="${2:-9222}"
app="${WRENFOLD_APP:-$root/build/wrenfold}"
if [[ ! -x "$app" ]]; then
  echo "run-headless: $app is missing; build it with: cmake --preset dev && cmake --build build --target wrenfold" >&2
  exit 1
fi
mkdir -p "$home"
export HOME="$home"
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1   # needed as root; harmless otherwise
export QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$port"
exec "$app"
