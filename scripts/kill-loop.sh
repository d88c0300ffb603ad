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

# kill_phase LABEL WANT REPORT_EVERY WINDOW_US NEXT_COMMAND: runs the command that NEXT_COMMAND N
# puts in CMD, killed at random, until WANT runs were killed; checks the state after each run.
# Prints "LABEL: K killed, F finished, all consistent" last.
kill_phase() {
  local label=$1 want=$2 every=$3 window=$4 next_command=$5 killed=0 finished=0 n=0 outcome
  while [ $killed -lt "$want" ]; do
    n=$((n + 1))
    [ $n -le $((want * 20)) ] || { echo "too few kills landed in $label" >&2; exit 1; }
    "$next_command" $n
    outcome=$(run_killed "$window" "${CMD[@]}")
    case $outcome in killed) killed=$((killed + 1)) ;; finished) finished=$((finished + 1)) ;; *) fail "$label $n" "$outcome" ;; esac
    check "$label $n ($outcome)"
    window=$(adapt "$window" "$outcome")
    [ $((n % every)) -ne 0 ] || echo "$label: $n runs, $killed killed, window $((window / 1000)) ms"
  done
  echo "$label: $killed killed, $finished finished, all consistent"
}

next_save() { CMD=(rename_profile "{\"profileId\":\"$A\",\"newName\":\"A $1\"}"); }
next_activation() { CMD=(switch_profile "{\"profileId\":\"$([ $(($1 % 2)) -eq 0 ] && echo "$A" || echo "$B")\"}"); }

kill_phase saves "$WANT_SAVES" 50 "$SAVE_US" next_save
kill_phase activations "$WANT_ACTIVATIONS" 25 "$ACT_US" next_activation
rm -f /tmp/kill-loop-state.$$
