#!/usr/bin/env bash
# Kills wrenfoldctl with SIGKILL at random moments during state saves and during activations, and
# after every kill runs the next command (load_profiles) and checks that the game's Mods folder is
# exactly the profile state.json names active, with no backup, staging folder, change record or
# temporary file left. Not run by CI: it takes minutes.
#
#   scripts/kill-loop.sh [build-dir] [killed-saves] [killed-activations]
set -euo pipefail

BUILD=${1:-build}
WANT_SAVES=${2:-300}
WANT_ACTIVATIONS=${3:-100}
CTL=$(realpath "$BUILD/src/cli/wrenfoldctl")
[ -x "$CTL" ] || { echo "no wrenfoldctl at $CTL" >&2; exit 2; }

export HOME
HOME=$(mktemp -d /tmp/wrenfold-kill-loop-XXXXXX)
trap 'rm -rf "$HOME" /tmp/kill-loop-state.$$' EXIT
trap 'exit 130' INT TERM
DATA="$HOME/Library/Application Support/Tallowmere"
GAME="$HOME/Library/Application Support/Steam/steamapps/common/Stardew Valley/Contents/MacOS"
mkdir -p "$GAME"

ctl() { "$CTL" invoke "$@"; }
profile_id() { ctl load_profiles | python3 -c "import json,sys; print([p['id'] for p in json.load(sys.stdin)['profiles'] if p['name']==sys.argv[1]][0])" "$1"; }

# Two profiles big enough that an activation takes some milliseconds: many small files in folders.
ctl create_profile '{"name":"A"}' >/dev/null
ctl create_profile '{"name":"B"}' >/dev/null
A=$(profile_id A)
B=$(profile_id B)
fill() {
  local mods="$DATA/profiles/$1/Mods" tag=$2
  for m in $(seq 1 40); do
    mkdir -p "$mods/$tag-mod$m/assets"
    for f in $(seq 1 25); do echo "$tag $m $f" >"$mods/$tag-mod$m/assets/f$f.json"; done
    head -c 65536 /dev/urandom >"$mods/$tag-mod$m/$tag.dll"
  done
}
fill "$A" a
fill "$B" b
ctl switch_profile "{\"profileId\":\"$A\"}" >/dev/null

fail() { echo "INCONSISTENT after $1: $2" >&2; exit 1; }

check() {
  local what=$1
  ctl load_profiles >/tmp/kill-loop-state.$$ || fail "$what" "load_profiles failed"
  local active
  active=$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['active_profile_id'] or '')" /tmp/kill-loop-state.$$) ||
    fail "$what" "state is not JSON"
  [ -n "$active" ] || fail "$what" "no active profile"
  diff -r "$GAME/Mods" "$DATA/profiles/$active/Mods" >/dev/null || fail "$what" "game Mods differs from profile $active"
  [ ! -e "$GAME/Mods.bak" ] || fail "$what" "Mods.bak left"
  ! ls -A "$GAME" | grep -q '^\.Mods\.staging-' || fail "$what" "staging folder left"
  [ ! -e "$DATA/game-mods-change.json" ] || fail "$what" "change record left"
  ! ls -A "$DATA" | grep -q '^state\.json\.tmp-' || fail "$what" "temporary state file left"
}

# Runs one command killed after a random delay in [0, max_ms) ms; prints "killed" or "finished".
run_killed() {
  local max_ms=$1
  shift
  local delay
  delay=$(python3 -c "import random,sys; print('%.4f' % (random.uniform(0, int(sys.argv[1])) / 1000))" "$max_ms")
  if timeout -s KILL "$delay" "$CTL" invoke "$@" >/dev/null 2>&1; then echo finished; else
    local rc=$?
    [ $rc -eq 137 ] && echo killed || echo "failed($rc)"
  fi
}

# How long one activation and one save take, to aim the kills inside them.
ms() { python3 -c "import time; print(int(time.time()*1000))"; }
t0=$(ms); ctl switch_profile "{\"profileId\":\"$B\"}" >/dev/null; t1=$(ms)
ctl switch_profile "{\"profileId\":\"$A\"}" >/dev/null
ACT_TOOK=$((t1 - t0))
t0=$(ms); ctl rename_profile "{\"profileId\":\"$A\",\"newName\":\"A\"}" >/dev/null; t1=$(ms)
SAVE_TOOK=$((t1 - t0))
ACT_MS=$((ACT_TOOK * 3 / 2 + 5))
SAVE_MS=$((SAVE_TOOK * 3 / 2 + 2))
echo "one activation took ${ACT_TOOK} ms, one save ${SAVE_TOOK} ms (process start included); kills land in [0, ${ACT_MS}) and [0, ${SAVE_MS}) ms"

saves_killed=0 saves_finished=0 n=0
while [ $saves_killed -lt "$WANT_SAVES" ]; do
  n=$((n + 1))
  [ $n -le $((WANT_SAVES * 20)) ] || { echo "too few kills landed in saves" >&2; exit 1; }
  outcome=$(run_killed "$SAVE_MS" rename_profile "{\"profileId\":\"$A\",\"newName\":\"A $n\"}")
  case $outcome in killed) saves_killed=$((saves_killed + 1)) ;; finished) saves_finished=$((saves_finished + 1)) ;; *) fail "save $n" "$outcome" ;; esac
  check "save $n ($outcome)"
  [ $((n % 50)) -ne 0 ] || echo "saves: $n runs, $saves_killed killed"
done

acts_killed=0 acts_finished=0 n=0
while [ $acts_killed -lt "$WANT_ACTIVATIONS" ]; do
  n=$((n + 1))
  [ $n -le $((WANT_ACTIVATIONS * 20)) ] || { echo "too few kills landed in activations" >&2; exit 1; }
  target=$([ $((n % 2)) -eq 0 ] && echo "$A" || echo "$B")
  outcome=$(run_killed "$ACT_MS" switch_profile "{\"profileId\":\"$target\"}")
  case $outcome in killed) acts_killed=$((acts_killed + 1)) ;; finished) acts_finished=$((acts_finished + 1)) ;; *) fail "activation $n" "$outcome" ;; esac
  check "activation $n ($outcome)"
  [ $((n % 25)) -ne 0 ] || echo "activations: $n runs, $acts_killed killed"
done
rm -f /tmp/kill-loop-state.$$

echo "saves: $saves_killed killed, $saves_finished finished, all consistent"
echo "activations: $acts_killed killed, $acts_finished finished, all consistent"
