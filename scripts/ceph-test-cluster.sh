#!/usr/bin/env bash
# A throw-away one-node Ceph cluster for the S3 store's tests: one monitor, one OSD keeping its
# objects in memory (memstore), and the S3 gateway (radosgw) on 127.0.0.1, with authentication
# between the daemons off. Everything it makes lives in DIR.
#
#   scripts/ceph-test-cluster.sh start DIR [S3_PORT [MON_PORT]]   (defaults 17480 and 13300)
#   scripts/ceph-test-cluster.sh stop DIR
#
# `start` first stops whatever an earlier run left in DIR, then empties DIR. Once the gateway
# answers it writes DIR/credentials (mode 0600, the usual INI form) for the user it created, and
# DIR/endpoint. `stop` ends every daemon DIR's pid files name (also after a half-failed start),
# waits until they are gone, and kills the ones that do not end in time.
set -euo pipefail

usage() {
  echo "usage: $0 start DIR [S3_PORT [MON_PORT]] | stop DIR" >&2
  exit 2
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# The pid in FILE when it is still one of this cluster's daemons: its command line names DIR's
# ceph.conf, so a number the system has handed to another process since is left alone.
cluster_pid() {
  local file=$1 dir=$2 pid
  [[ -f $file ]] || return 1
  pid=$(<"$file")
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  local cmdline
  cmdline=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) || return 1
  [[ $cmdline == *"$dir/ceph.conf"* ]] || return 1
  echo "$pid"
}

stop_cluster() {
  local dir=$1 name pid pids=()
  [[ -d $dir ]] || return 0
  # The gateway first: it is a client of the other two and would otherwise wait for them.
  for name in rgw osd mon; do
    if pid=$(cluster_pid "$dir/$name.daemon-pid" "$dir"); then
      kill -TERM "$pid" 2>/dev/null || true
      pids+=("$pid")
    fi
  done
  local deadline=$(($(now_ms) + 15000))
  for pid in "${pids[@]}"; do
    while kill -0 "$pid" 2>/dev/null; do
      if (($(now_ms) > deadline)); then
        kill -KILL "$pid" 2>/dev/null || true
        sleep 0.1
      else
        sleep 0.1
      fi
    done
  done
  rm -f "$dir"/*.daemon-pid
}

port_is_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Runs a daemon in the background, detached from the caller's output (CTest waits for its
# pipes to close); its pid goes to DIR/NAME.daemon-pid at once, so that `stop` finds it however
# far `start` got.
launch() {
  local dir=$1 name=$2
  shift 2
  "$@" </dev/null >"$dir/log/$name.out" 2>&1 &
  echo $! >"$dir/$name.daemon-pid"
}

# Waits up to SECONDS for COMMAND to succeed; on time-out names WHAT and shows the log's end.
wait_for() {
  local seconds=$1 what=$2 log=$3
  shift 3
  local deadline=$(($(now_ms) + seconds * 1000))
  until "$@" >/dev/null 2>&1; do
    if (($(now_ms) > deadline)); then
      echo "ceph-test-cluster: $what did not come up within $seconds s; end of $log:" >&2
      tail -n 20 "$log" >&2 || true
      return 1
    fi
    sleep 0.2
  done
}

start_cluster() {
  local dir=$1 s3_port=$2 mon_port=$3
  stop_cluster "$dir"
  rm -rf "$dir"
  mkdir -p "$dir"/{mon,osd,log,run,rgw}
  dir=$(cd "$dir" && pwd)
  for port in "$s3_port" "$mon_port"; do
    if port_is_taken "$port"; then
      echo "ceph-test-cluster: port $port on 127.0.0.1 is already in use (another cluster?)" >&2
      return 1
    fi
  done
  local t0 fsid
  t0=$(now_ms)
  fsid=$(uuidgen)
  cat >"$dir/ceph.conf" <<CONF
[global]
fsid = $fsid
mon host = v2:127.0.0.1:$mon_port
public network = 127.0.0.0/8
auth cluster required = none
auth service required = none
auth client required = none
osd pool default size = 1
osd pool default min size = 1
osd pool default pg num = 8
osd pool default pgp num = 8
osd pool default pg autoscale mode = off
mon allow pool size one = true
mon warn on pool no redundancy = false
mon max pg per osd = 1000
osd crush chooseleaf type = 0
run dir = $dir/run
log file = $dir/log/\$name.log
admin socket = $dir/run/\$name.asok
pid file = $dir/run/\$name.pid
mon data = $dir/mon/\$name
osd data = $dir/osd/\$name
osd objectstore = memstore
memstore device bytes = 1073741824
osd memory target = 939524096
ms bind ipv4 = true
[client.rgw.gw]
rgw frontends = beast endpoint=127.0.0.1:$s3_port
rgw data = $dir/rgw
rgw dns name = 127.0.0.1
# With authentication off the gateway must not ask the monitor for a secure session.
ms mon client mode = crc
CONF
  local conf=(-c "$dir/ceph.conf")
  ceph-authtool --create-keyring "$dir/mon.keyring" --gen-key -n mon. --cap mon 'allow *' >/dev/null
  monmaptool --create --addv a "[v2:127.0.0.1:$mon_port]" --fsid "$fsid" "$dir/monmap" >/dev/null
  ceph-mon "${conf[@]}" --mkfs -i a --monmap "$dir/monmap" --keyring "$dir/mon.keyring" >"$dir/log/mon-mkfs.out" 2>&1
  launch "$dir" mon ceph-mon "${conf[@]}" -i a -f
  wait_for 60 "the monitor" "$dir/log/mon.a.log" timeout 5 ceph "${conf[@]}" -s
  local t_mon osd_uuid osd_id
  t_mon=$(now_ms)

  osd_uuid=$(uuidgen)
  osd_id=$(timeout 30 ceph "${conf[@]}" osd new "$osd_uuid")
  mkdir -p "$dir/osd/osd.$osd_id"
  ceph-osd "${conf[@]}" -i "$osd_id" --mkfs --osd-uuid "$osd_uuid" >"$dir/log/osd-mkfs.out" 2>&1
  launch "$dir" osd ceph-osd "${conf[@]}" -i "$osd_id" -f
  osd_up() { timeout 5 ceph "${conf[@]}" osd stat 2>/dev/null | grep -q '1 up'; }
  wait_for 60 "the OSD" "$dir/log/osd.$osd_id.log" osd_up
  local t_osd
  t_osd=$(now_ms)

  launch "$dir" rgw radosgw "${conf[@]}" -n client.rgw.gw -f
  gateway_answers() { [[ $(curl -s -o /dev/null -m 2 -w '%{http_code}' "http://127.0.0.1:$s3_port/") == 200 ]]; }
  wait_for 90 "the S3 gateway" "$dir/log/client.rgw.gw.log" gateway_answers
  local t_rgw
  t_rgw=$(now_ms)

  local access_key=HEARTHTESTKEY secret
  secret=$(uuidgen | tr -d '-')
  timeout 60 radosgw-admin "${conf[@]}" user create --uid=hearthloft-tests --display-name=hearthloft-tests \
    --access-key="$access_key" --secret="$secret" >/dev/null
  (
    umask 077
    printf '[default]\naws_access_key_id = %s\naws_secret_access_key = %s\n' "$access_key" "$secret" >"$dir/credentials"
  )
  echo "http://127.0.0.1:$s3_port" >"$dir/endpoint"
  local t_user rss_kb=0 name pid
  t_user=$(now_ms)
  for name in mon osd rgw; do
    pid=$(<"$dir/$name.daemon-pid")
    rss_kb=$((rss_kb + $(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")))
  done
  echo "ceph-test-cluster: ready at http://127.0.0.1:$s3_port in $(((t_user - t0) / 1000)).$(((t_user - t0) % 1000 / 100)) s" \
    "(monitor $((t_mon - t0)) ms, OSD $((t_osd - t0)) ms, gateway $((t_rgw - t0)) ms, user $((t_user - t0)) ms);" \
    "daemons' resident memory $((rss_kb / 1024)) MB"
}

case ${1:-} in
  start)
    [[ $# -ge 2 && $# -le 4 ]] || usage
    # A failure on the way (set -e ends the script) leaves nothing running.
    # (The trap runs in the failing function's scope, so it names the folder by a variable of its own.)
    cluster_dir=$2
    trap 'status=$?; if ((status != 0)); then stop_cluster "$cluster_dir"; fi; exit $status' EXIT
    start_cluster "$cluster_dir" "${3:-17480}" "${4:-13300}"
    ;;
  stop)
    [[ $# -eq 2 ]] || usage
    stop_cluster "$2"
    ;;
  *) usage ;;
esac
