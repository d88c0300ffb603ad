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
  active=$(sed -n 's/^{"active_profile_id":"\([0-9a-f-]*\)".*/\1/p' /tmp/kill-loop-state.$$)
  [ -n "$active" ] || fail "$what" "no active profile"
  diff -r "$GAME/Mods" "$DATA/profiles/$active/Mods" >/dev/null || fail "$what" "game Mods differs from profile $active"
  [ ! -e "$GAME/Mods.bak" ] || fail "$what" "Mods.bak left"
  ! ls -A "$GAME" | grep -q '^\.Mods\.staging-' || fail "$what" "staging folder left"
  [ ! -e "$DATA/game-mods-change.json" ] || fail "$what" "change record left"
  ! ls -A "$DATA" | grep -q '^state\.json\.tmp-' || fail "$what" "temporary state file left"
}

# Runs one command killed after a random delay in [0, max_us) microseconds; prints "killed",
# "finished" or "failed(code)".
run_killed() {
  local max_us=$1
  shift
  local us=$(((RANDOM * 32768 + RANDOM) % max_us))
  local delay
  delay=$(printf '%d.%06d' $((us / 1000000)) $((us % 1000000)))
  if timeout -s KILL "$delay" "$CTL" invoke "$@" >/dev/null 2>&1; then echo finished; else
    local rc=$?
    [ $rc -eq 137 ] && echo killed || echo "failed($rc)"
  fi
}

# The kill window follows how long the commands take on this machine right now: it shrinks after
# a run that finished and grows after one that was killed, so most runs die somewhere inside.
adapt() {
  local window=$1 outcome=$2
  if [ "$outcome" = finished ]; then echo $((window * 9 / 10 + 1)); else echo $((window * 21 / 20 + 1)); fi
}

ms() { python3 -c "import time; print(int(time.time()*1000))"; }
t0=$(ms); ctl switch_profile "{\"profileId\":\"$B\"}" >/dev/null; t1=$(ms)
ctl switch_profile "{\"profileId\":\"$A\"}" >/dev/null
ACT_US=$(((t1 - t0) * 1000))
t0=$(ms); ctl rename_profile "{\"profileId\":\"$A\",\"newName\":\"A\"}" >/dev/null; t1=$(ms)
SAVE_US=$(((t1 - t0) * 1000))
echo "first activation took $((ACT_US / 1000)) ms, first save $((SAVE_US / 1000)) ms (process start included)"

saves_killed=0 saves_finished=0 n=0
while [ $saves_killed -lt "$WANT_SAVES" ]; do
  n=$((n + 1))
  [ $n -le $((WANT_SAVES * 20)) ] || { echo "too few kills landed in saves" >&2; exit 1; }
  outcome=$(run_killed "$SAVE_US" rename_profile "{\"profileId\":\"$A\",\"newName\":\"A $n\"}")
  case $outcome in killed) saves_killed=$((saves_killed + 1)) ;; finished) saves_finished=$((saves_finished + 1)) ;; *) fail "save $n" "$outcome" ;; esac
  check "save $n ($outcome)"
  SAVE_US=$(adapt "$SAVE_US" "$outcome")
  [ $((n % 50)) -ne 0 ] || echo "saves: $n runs, $saves_killed killed, window $((SAVE_US / 1000)) ms"
done

acts_killed=0 acts_finished=0 n=0
while [ $acts_killed -lt "$WANT_ACTIVATIONS" ]; do
  n=$((n + 1))
  [ $n -le $((WANT_ACTIVATIONS * 20)) ] || { echo "too few kills landed in activations" >&2; exit 1; }
  target=$([ $((n % 2)) -eq 0 ] && echo "$A" || echo "$B")
  outcome=$(run_killed "$ACT_US" switch_profile "{\"profileId\":\"$target\"}")
  case $outcome in killed) acts_killed=$((acts_killed + 1)) ;; finished) acts_finished=$((acts_finished + 1)) ;; *) fail "activation $n" "$outcome" ;; esac
  check "activation $n ($outcome)"
  ACT_US=$(adapt "$ACT_US" "$outcome")
  [ $((n % 25)) -ne 0 ] || echo "activations: $n runs, $acts_killed killed, window $((ACT_US / 1000)) ms"
done
rm -f /tmp/kill-loop-state.$$

echo "saves: $saves_killed killed, $saves_finished finished, all consistent"
echo "activations: $acts_killed killed, $acts_finished finished, all consistent"
