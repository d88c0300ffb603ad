#!/usr/bin/env bash
# Kills wrenfoldctl with SIGKILL at random moments in every command that changes the state, runs
# the next command (load_profiles) after each kill, and checks what is left
# (scripts/kill_loop_check.py): a valid state; every listed mod whole in its profile and nothing
# unlisted there; the game's Mods equal to the active profile file by file (bytes and mode bits,
# links not followed); no temporary, staging or set-aside entry under the data or the game folder.
# Downloads come from a loopback HTTP server. Not run by CI: it takes many minutes.
#
#   scripts/kill-loop.sh [build-dir] [kills-per-kind] [kinds...]
#   kinds: activation removal download-active download-other rename delete import (default: all)
set -euo pipefail

BUILD=${1:-build}
WANT=${2:-300}
shift $(($# < 2 ? $# : 2))
KINDS=("$@")
((${#KINDS[@]})) || KINDS=(activation removal download-active download-other rename delete import)
CTL=$(realpath "$BUILD/src/cli/wrenfoldctl")
[ -x "$CTL" ] || { echo "no wrenfoldctl at $CTL" >&2; exit 2; }
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

export HOME
HOME=$(mktemp -d /tmp/wrenfold-kill-loop-XXXXXX)
WORK=$(mktemp -d /tmp/wrenfold-kill-work-XXXXXX)
SERVER_PID=
cleanup() {
  [ -z "$SERVER_PID" ] || kill "$SERVER_PID" 2>/dev/null || true
  rm -rf "$HOME" "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
DATA="$HOME/Library/Application Support/Tallowmere"
GAME="$HOME/Library/Application Support/Steam/steamapps/common/Stardew Valley/Contents/MacOS"
CAT="$WORK/catalogue"
mkdir -p "$GAME" "$CAT"

ctl() { "$CTL" invoke "$@" 2>/dev/null; }
state() { ctl load_profiles; }
# py EXPR: evaluates EXPR with `s` bound to the current state.
py() { state | python3 -c "import json,sys; s=json.load(sys.stdin); print($1)"; }
profile_id() { py "[p['id'] for p in s['profiles'] if p['name']=='$1'][0]"; }
listed() { py "any(m['hash']=='$2' for p in s['profiles'] if p['id']=='$1' for m in p['mods'])"; }

# The catalogue: plain files and ZIP archives of a few hundred KB, served on a free loopback port.
python3 - "$CAT" <<'EOF'
import os, random, sys, zipfile
cat = sys.argv[1]
rng = random.Random(7)
for i in range(6):
    with open(os.path.join(cat, f"plain{i}.dll"), "wb") as f:
        f.write(rng.randbytes(300_000))
    with zipfile.ZipFile(os.path.join(cat, f"pack{i}.zip"), "w", zipfile.ZIP_STORED) as z:
        for j in range(40):
            z.writestr(f"Pack{i}/assets/f{j}.json", rng.randbytes(8_000))
        z.writestr(f"Pack{i}/manifest.json", '{"Name": "Pack"}')
EOF
PORT=$(python3 -c "import socket; s=socket.socket(); s.bind(('127.0.0.1',0)); print(s.getsockname()[1])")
python3 -m http.server --bind 127.0.0.1 --directory "$CAT" "$PORT" >/dev/null 2>&1 &
SERVER_PID=$!
for _ in $(seq 50); do curl -sf "http://127.0.0.1:$PORT/plain0.dll" -o /dev/null && break; sleep 0.1; done
MODS=($(cd "$CAT" && ls))
hash_of() { sha256sum "$CAT/$1" | cut -d' ' -f1; }
download_args() { # PROFILE FILE
  printf '{"profileId":"%s","url":"http://127.0.0.1:%s/%s","fileName":"%s","modRef":{"name":"%s","version":"1","hash":"%s","file_name":"%s"}}' \
    "$1" "$PORT" "$2" "$2" "$2" "$(hash_of "$2")" "$2"
}

# Two profiles of a dozen small hand-placed mods each, so that an activation takes some milliseconds
# while each check stays quick.
ctl create_profile '{"name":"A"}' >/dev/null
ctl create_profile '{"name":"B"}' >/dev/null
A=$(profile_id A)
B=$(profile_id B)
fill() {
  local mods="$DATA/profiles/$1/Mods" tag=$2
  for m in $(seq 1 12); do
    mkdir -p "$mods/$tag-mod$m/assets"
    for f in $(seq 1 10); do echo "$tag $m $f" >"$mods/$tag-mod$m/assets/f$f.json"; done
    head -c 32768 /dev/urandom >"$mods/$tag-mod$m/$tag.dll"
    ctl register_mod_with_profile "{\"profileId\":\"$1\",\"modRef\":{\"name\":\"$tag$m\",\"version\":\"1\",\"hash\":\"seed-$tag-$m\",\"file_name\":\"$tag-mod$m\"}}" >/dev/null
  done
}
fill "$A" a
fill "$B" b
ctl switch_profile "{\"profileId\":\"$A\"}" >/dev/null

fail() { echo "INCONSISTENT after $1: $2" >&2; exit 1; }

check() {
  state >"$WORK/state.json" || fail "$1" "load_profiles failed"
  local faults
  faults=$(python3 "$HERE/kill_loop_check.py" "$DATA" "$GAME" "$CAT" "$WORK/state.json" "$WORK/game-written.json") || fail "$1" "$faults"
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

# The kill window follows how long the command takes on this machine right now: it shrinks after
# a run that finished and grows after one that was killed, so most runs die somewhere inside.
adapt() {
  local window=$1 outcome=$2
  if [ "$outcome" = finished ]; then echo $((window * 9 / 10 + 1)); else echo $((window * 21 / 20 + 1)); fi
}

# Each prepare_KIND N sets CMD to the command to kill, after putting the state where the command
# has work to do (with commands that are not killed).
# Before each switch the game writes a setting into its copy of the active profile, as a mod does
# on its first run: the checker then looks for it in that profile, or still in the game's copy.
prepare_activation() {
  local active mod
  active=$(active_id)
  mod=$(ls "$GAME/Mods" | grep -m1 -- '-mod') || true
  if [ -n "$mod" ]; then
    echo "game $1 $RANDOM" >"$GAME/Mods/$mod/config.json"
    python3 -c "import json,sys; json.dump({'profile': sys.argv[1], 'path': sys.argv[2], 'content': open(sys.argv[3]).read()}, open(sys.argv[4], 'w'))" \
      "$active" "$mod/config.json" "$GAME/Mods/$mod/config.json" "$WORK/game-written.json"
  fi
  CMD=(switch_profile "{\"profileId\":\"$([ $(($1 % 2)) -eq 0 ] && echo "$A" || echo "$B")\"}")
}
prepare_removal() {
  local profile mod
  profile=$([ $(($1 % 2)) -eq 0 ] && echo "$A" || echo "$B")
  mod=${MODS[$((RANDOM % ${#MODS[@]}))]}
  [ "$(listed "$profile" "$(hash_of "$mod")")" = True ] || ctl download_mod_to_profile "$(download_args "$profile" "$mod")" >/dev/null
  CMD=(remove_mod_from_profile "{\"profileId\":\"$profile\",\"modHash\":\"$(hash_of "$mod")\"}")
}
prepare_download_into() {
  local profile=$1 mod=${MODS[$((RANDOM % ${#MODS[@]}))]}
  if [ "$(listed "$profile" "$(hash_of "$mod")")" = True ]; then
    ctl remove_mod_from_profile "{\"profileId\":\"$profile\",\"modHash\":\"$(hash_of "$mod")\"}" >/dev/null
  fi
  CMD=(download_mod_to_profile "$(download_args "$profile" "$mod")")
}
active_id() { py "s['active_profile_id']"; }
other_id() { py "[p['id'] for p in s['profiles'] if p['id'] in ('$A','$B') and p['id']!=s['active_profile_id']][0]"; }
prepare_download-active() { prepare_download_into "$(active_id)"; }
prepare_download-other() { prepare_download_into "$(other_id)"; }
prepare_rename() { CMD=(rename_profile "{\"profileId\":\"$A\",\"newName\":\"A $1\"}"); }
prepare_delete() {
  local scratch
  scratch=$(py "([p['id'] for p in s['profiles'] if p['name']=='Scratch'] or [''])[0]")
  if [ -z "$scratch" ]; then
    ctl create_profile '{"name":"Scratch"}' >/dev/null
    scratch=$(profile_id Scratch)
    for mod in "${MODS[@]:0:4}"; do ctl download_mod_to_profile "$(download_args "$scratch" "$mod")" >/dev/null; done
  fi
  CMD=(delete_profile "{\"profileId\":\"$scratch\"}")
}
prepare_import() {
  local id
  for id in $(py "' '.join(p['id'] for p in s['profiles'] if p['name'].startswith('Shared'))"); do
    ctl delete_profile "{\"profileId\":\"$id\"}" >/dev/null
  done
  CMD=(import_profile "$(python3 -c "
import json, sys
mods = [{'name': n, 'version': '1', 'hash': h, 'file_name': n} for n, h in zip(sys.argv[1::2], sys.argv[2::2])]
print(json.dumps({'profileJson': json.dumps({'id': 'x', 'name': 'Shared', 'mods': mods})}))
" plain0.dll "$(hash_of plain0.dll)" pack0.zip "$(hash_of pack0.zip)")")
}

# The first, untimed run of a kind measures how long it takes: the first kill window.
measure() {
  "prepare_$1" 0
  local t0 t1
  t0=$(date +%s%N)
  "$CTL" invoke "${CMD[@]}" >/dev/null 2>&1
  t1=$(date +%s%N)
  check "$1 (untimed)"
  echo $(((t1 - t0) / 1000 + 1000))
}

# kill_kind KIND: runs KIND killed at random until WANT runs were killed, checking after each run.
kill_kind() {
  local kind=$1 killed=0 finished=0 n=0 outcome window
  window=$(measure "$kind")
  echo "$kind: first run took $((window / 1000)) ms (process start included)"
  while [ $killed -lt "$WANT" ]; do
    n=$((n + 1))
    [ $n -le $((WANT * 20)) ] || { echo "too few kills landed in $kind" >&2; exit 1; }
    "prepare_$kind" $n
    outcome=$(run_killed "$window" "${CMD[@]}")
    case $outcome in killed) killed=$((killed + 1)) ;; finished) finished=$((finished + 1)) ;; *) fail "$kind $n" "$outcome" ;; esac
    check "$kind $n ($outcome)"
    window=$(adapt "$window" "$outcome")
    [ $((n % 50)) -ne 0 ] || echo "$kind: $n runs, $killed killed, window $((window / 1000)) ms"
  done
  echo "$kind: $killed killed, $finished finished, all consistent"
}

for kind in "${KINDS[@]}"; do
  declare -F "prepare_$kind" >/dev/null || { echo "unknown kind: $kind" >&2; exit 2; }
  kill_kind "$kind"
done
