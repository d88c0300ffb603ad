#!/usr/bin/env bash
# Hearthloft against standard tools, measured in one run on this machine (a script, not a test; CI
# never runs it). Prints the three ratios and the server's peak memory per file size:
#   1. GET /api/mods/{hash} of a 256 MB file to curl -o /dev/null, against nginx serving the same
#      file from the same disk (throughput ratio, higher is better);
#   2. POST of that file, against what storing it takes at the least: openssl dgst -sha256 of it,
#      cp of it, and sync (the server hashes, writes and syncs every upload before it answers),
#      per-pair time ratio, median over the pairs (lower is better);
#   3. GET /api/mods with 5,000 entries under wrk (2 threads, 32 connections), against nginx
#      serving the same JSON as a static file (requests per second ratio, higher is better).
# Each timing is the median of RUNS runs (default 3). nginx (Debian nginx-light) and wrk are
# installed with apt when missing; everything else lives in a temporary folder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${RUNS:-3}"
size_mb="${SIZE_MB:-256}"
entries="${ENTRIES:-5000}"

need=()
command -v nginx >/dev/null 2>&1 || [[ -x /usr/sbin/nginx ]] || need+=(nginx-light)
command -v wrk >/dev/null 2>&1 || need+=(wrk)
command -v python3 >/dev/null 2>&1 || need+=(python3)
command -v openssl >/dev/null 2>&1 || need+=(openssl)
if ((${#need[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
nginx_bin="$(command -v nginx || echo /usr/sbin/nginx)"

build_dir="$root/build-release"
[[ -f "$build_dir/CMakeCache.txt" ]] || build_dir="$root/build"
[[ -f "$build_dir/CMakeCache.txt" ]] || (cd "$root" && cmake --preset dev >/dev/null)
cmake --build "$build_dir" --target hearthloft -j2 >/dev/null
server_bin="$build_dir/hearthloft/hearthloft"

work="$(mktemp -d -t hearthloft-bench-XXXXXX)"
chmod 755 "$work"  # nginx's workers run as another user when started by root
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
peak_kib() { awk '/^VmHWM/ { print $2 }' "/proc/$1/status"; }

# Starts hearthloft on a free port; sets server_pid and server_url.
start_server() {
  local data="$1"
  shift
  "$server_bin" --listen 127.0.0.1:0 --data "$data" --admin-token-file "$work/token" "$@" >"$work/ready" 2>>"$work/hearthloft.log" &
  server_pid=$!
  pids+=("$server_pid")
  for _ in $(seq 200); do [[ -s "$work/ready" ]] && break; sleep 0.05; done
  server_url="$(sed -E 's/^Hearthloft listening on (http:[^ ]+) .*/\1/' "$work/ready")"
  : >"$work/ready"
}
stop_server() { kill -TERM "$server_pid"; wait "$server_pid" || true; }

echo "bench-admin-token-0123456789" >"$work/token"

# The least that storing an upload takes: hash it, copy it, and sync (the server hashes, writes and
# syncs every upload before it answers). Run right after each timed upload of the same file, so that
# each pair meets the same machine (it is shared with other work).
tool_times=()
reference_store() {
  sync
  local start end
  start=$(date +%s.%N)
  openssl dgst -sha256 "$work/mod.bin" >/dev/null
  cp "$work/mod.bin" "$work/copy.bin"
  sync
  end=$(date +%s.%N)
  tool_times+=("$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')")
  rm -f "$work/copy.bin"
}

# --- POST and GET of one large file, and peak memory for a small and a large one --------------
declare -A peak
for mb in 16 "$size_mb"; do
  head -c "$((mb << 20))" /dev/urandom >"$work/mod.bin"
  hash="$(sha256sum "$work/mod.bin" | cut -c1-64)"
  start_server "$work/data-$mb"
  post_times=()
  for _ in $(seq "$runs"); do
    post_times+=("$(curl -s -o /dev/null -w '%{time_total}' -F "file=@$work/mod.bin;filename=mod.zip" -F name=Bench -F version=1 "$server_url/api/mods")")
    [[ "$mb" == "$size_mb" ]] && reference_store
    [[ "$mb" == "$size_mb" && ${#post_times[@]} -lt $runs ]] &&
      curl -s -o /dev/null -X DELETE -H "Authorization: Bearer bench-admin-token-0123456789" "$server_url/api/mods/$hash"
  done
  get_times=()
  for _ in $(seq "$runs"); do
    get_times+=("$(curl -s -o /dev/null -w '%{time_total}' "$server_url/api/mods/$hash")")
  done
  peak[$mb]="$(peak_kib "$server_pid")"
  if [[ "$mb" == "$size_mb" ]]; then
    post_time="$(printf '%s\n' "${post_times[@]}" | median)"
    large_post_times=("${post_times[@]}")
    get_time="$(printf '%s\n' "${get_times[@]}" | median)"
    stored="$work/data-$mb/mods/${hash:0:2}/$hash"
  else
    stop_server
  fi
done

post_ratios=()
for i in "${!tool_times[@]}"; do post_ratios+=("$(ratio "${large_post_times[$i]}" "${tool_times[$i]}")"); done
post_ratio="$(printf '%s\n' "${post_ratios[@]}" | median)"
tool_time="$(printf '%s\n' "${tool_times[@]}" | median)"

# --- nginx on a free port, serving the stored file and the listing's JSON ----------------------
nginx_port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
mkdir -p "$work/nginx/www" "$work/nginx/tmp"
ln "$stored" "$work/nginx/www/mod.bin"  # the very same file on the same disk
user_line=""
[[ $(id -u) -eq 0 ]] && user_line="user root;"
cat >"$work/nginx/nginx.conf" <<CONF
$user_line
worker_processes auto;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  default_type application/octet-stream;
  types { application/json json; }
  client_body_temp_path $work/nginx/tmp/body;
  proxy_temp_path $work/nginx/tmp/proxy;
  fastcgi_temp_path $work/nginx/tmp/fastcgi;
  uwsgi_temp_path $work/nginx/tmp/uwsgi;
  scgi_temp_path $work/nginx/tmp/scgi;
  server { listen 127.0.0.1:$nginx_port; root $work/nginx/www; }
}
CONF
"$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
pids+=($!)
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$nginx_port/" && break; sleep 0.05; done

nginx_times=()
for _ in $(seq "$runs"); do
  nginx_times+=("$(curl -s -o /dev/null -w '%{time_total}' "http://127.0.0.1:$nginx_port/mod.bin")")
done
nginx_time="$(printf '%s\n' "${nginx_times[@]}" | median)"
stop_server

# --- The listing with many entries: written straight into a fresh data folder -------------------
# The server makes the index; the rows and their small files are then added as an upload would
# (start-up removes any row without its file, so both are written).
start_server "$work/data-list"
stop_server
python3 - "$work/data-list" "$entries" <<'PY'
import hashlib, os, sqlite3, sys
data, count = sys.argv[1], int(sys.argv[2])
db = sqlite3.connect(os.path.join(data, "index.sqlite3"))
rows = []
for i in range(count):
    content = f"bench mod {i}".encode()
    digest = hashlib.sha256(content).hexdigest()
    folder = os.path.join(data, "mods", digest[:2])
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, digest), "wb") as f:
        f.write(content)
    rows.append((digest, f"Bench Mod {i:05d}", f"1.{i % 17}.{i % 5}", f"Bench_Mod_{i}.zip", len(content), "2026-01-01T00:00:00Z"))
db.executemany("INSERT INTO mods (hash, name, version, file_name, size, uploaded_at) VALUES (?, ?, ?, ?, ?, ?)", rows)
db.commit()
PY
start_server "$work/data-list"
curl -s -o "$work/nginx/www/mods.json" "$server_url/api/mods"
listing_bytes="$(stat -c %s "$work/nginx/www/mods.json")"
wrk_rps() { wrk -t2 -c32 -d"${WRK_SECONDS:-10}"s "$1" | awk '/^Requests\/sec/ { print $2 }'; }
hearthloft_rps="$(wrk_rps "$server_url/api/mods")"
nginx_rps="$(wrk_rps "http://127.0.0.1:$nginx_port/mods.json")"
list_peak="$(peak_kib "$server_pid")"
stop_server

echo "Hearthloft benchmark ($(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg), median of $runs runs)"
printf 'GET  %d MB:  hearthloft %.3f s, nginx %.3f s            throughput ratio %s (goal >= 0.8)\n' \
  "$size_mb" "$get_time" "$nginx_time" "$(ratio "$nginx_time" "$get_time")"
printf 'POST %d MB:  hearthloft %.3f s, openssl dgst -sha256 + cp + sync %.3f s   time ratio %s, per pair %s (goal <= 1.0)\n' \
  "$size_mb" "$post_time" "$tool_time" "$post_ratio" "${post_ratios[*]}"
printf 'GET /api/mods, %d entries (%d bytes): hearthloft %.0f req/s, nginx %.0f req/s   ratio %s (goal >= 0.5)\n' \
  "$entries" "$listing_bytes" "$hearthloft_rps" "$nginx_rps" "$(ratio "$hearthloft_rps" "$nginx_rps")"
printf 'Peak server memory (VmHWM): upload + download of 16 MB %d KiB, of %d MB %d KiB; listing under wrk %d KiB\n' \
  "${peak[16]}" "$size_mb" "${peak[$size_mb]}" "$list_peak"
