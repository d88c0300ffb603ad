#!/usr/bin/env bash
# Builds whatever is missing or out of date (the page included) and starts the app. When nothing
# answers on 127.0.0.1:5000 (the app's default catalogue address), it starts the Hearthloft
# catalogue server there with its defaults for as long as the app runs.
#   scripts/run-app.sh                          the dev build in build/
#   BUILD_PRESET=release scripts/run-app.sh     the optimised build in build-release/
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${BUILD_PRESET:-dev}"
build_dir="$root/build"
[[ "$preset" == release ]] && build_dir="$root/build-release"

cd "$root"
[[ -f "$build_dir/CMakeCache.txt" ]] || cmake --preset "$preset" >/dev/null
cmake --build "$build_dir" -j2 --target wrenfold hearthloft

hearthloft_pid=""
stop_hearthloft() {
  if [[ -n "$hearthloft_pid" ]] && kill -0 "$hearthloft_pid" 2>/dev/null; then
    kill -TERM "$hearthloft_pid" && wait "$hearthloft_pid" || true
  fi
}
trap stop_hearthloft EXIT

if (exec 3<>/dev/tcp/127.0.0.1/5000) 2>/dev/null; then
  echo "run: something already answers on 127.0.0.1:5000; the app uses it as its catalogue."
else
  log="$(mktemp -t hearthloft-XXXXXX.log)"
  ready="$(mktemp -t hearthloft-ready-XXXXXX)"
  "$build_dir/hearthloft/hearthloft" >"$ready" 2>"$log" &
  hearthloft_pid=$!
  for _ in $(seq 100); do
    [[ -s "$ready" ]] || ! kill -0 "$hearthloft_pid" 2>/dev/null && break
    sleep 0.1
  done
  if [[ -s "$ready" ]]; then
    echo "run: $(head -n 1 "$ready"), stopped when the app exits; requests are logged to $log."
  else
    echo "run: Hearthloft did not start ($(head -n 1 "$log")); the app starts without a catalogue." >&2
    hearthloft_pid=""
  fi
  rm -f "$ready"
fi

"$build_dir/wrenfold"
