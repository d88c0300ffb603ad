#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the tests, on 127.0.0.1:PORT only, with trust authentication
# for the superuser "hearth" and no durability (fsync off): connect with
#   postgresql://hearth@127.0.0.1:PORT/postgres
#
#   postgres-test-cluster.sh start DIR PORT   stops whatever an earlier run left in DIR, then starts anew
#   postgres-test-cluster.sh stop DIR         stops the cluster and removes it; also after a start that failed halfway
#
# PostgreSQL refuses to run as root: as root the cluster belongs to the user nobody and lives in a
# temporary folder nobody can reach (DIR records where); otherwise it belongs to the current user
# and lives in DIR itself.
set -euo pipefail

usage() { echo "usage: $0 start DIR PORT | stop DIR" >&2; exit 64; }

find_bin() {
  local dir
  if command -v pg_ctl >/dev/null 2>&1; then dirname "$(readlink -f "$(command -v pg_ctl)")"; return; fi
  # Debian keeps the server's programs out of PATH, one folder per major version: the newest wins.
  for dir in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    [[ -x $dir/pg_ctl ]] && { echo "$dir"; return; }
  done
  echo "postgres-test-cluster: no PostgreSQL server found (Debian: apt-get install postgresql)" >&2
  exit 1
}

as_owner() {
  if [[ $(id -u) -eq 0 ]]; then runuser -u nobody -- "$@"; else "$@"; fi
}

# Where the cluster of DIR lives: recorded by start, so that stop finds it after any failure.
cluster_of() { [[ -f $1/cluster-location ]] && cat "$1/cluster-location" || true; }

stop_cluster() {
  local dir=$1 cluster bin
  cluster=$(cluster_of "$dir")
  if [[ -n $cluster && -d $cluster ]]; then
    bin=$(find_bin)
    if [[ -f $cluster/data/postmaster.pid ]]; then
      as_owner "$bin/pg_ctl" -D "$cluster/data" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
      # A server pg_ctl could not stop (its pid file names a process still there) is ended by hand.
      local pid
      pid=$(head -n 1 "$cluster/data/postmaster.pid" 2>/dev/null || true)
      if [[ $pid =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
    fi
    rm -rf "$cluster"
  fi
  rm -rf "$dir"
}

command=${1:-}
case $command in
  stop)
    [[ $# -eq 2 ]] || usage
    stop_cluster "$2"
    ;;
  start)
    [[ $# -eq 3 ]] || usage
    dir=$2 port=$3
    stop_cluster "$dir"
    bin=$(find_bin)
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    if [[ $(id -u) -eq 0 ]]; then
      cluster=$(mktemp -d "${TMPDIR:-/tmp}/hearthloft-postgres.XXXXXX")
      chown nobody "$cluster"
    else
      cluster=$dir/cluster
      mkdir -p "$cluster"
    fi
    echo "$cluster" >"$dir/cluster-location"
    if ! as_owner "$bin/initdb" -D "$cluster/data" -U hearth --auth=trust -E UTF8 --locale=C.UTF-8 --no-sync >"$dir/initdb.log" 2>&1; then
      echo "postgres-test-cluster: initdb failed:" >&2
      cat "$dir/initdb.log" >&2
      exit 1
    fi
    # No Unix socket (nothing uses it, and a long build path would not fit its name); nothing is
    # worth keeping after the tests, so nothing is synced.
    as_owner tee -a "$cluster/data/postgresql.conf" >/dev/null <<CONF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = ''
fsync = off
synchronous_commit = off
full_page_writes = off
shared_buffers = 64MB
max_connections = 200
CONF
    if ! as_owner "$bin/pg_ctl" -D "$cluster/data" -l "$cluster/server.log" -w -t 60 start >/dev/null 2>&1; then
      echo "postgres-test-cluster: the server did not start on 127.0.0.1:$port:" >&2
      cat "$cluster/server.log" >&2 || true
      exit 1
    fi
    "$bin/pg_isready" -h 127.0.0.1 -p "$port" -q
    echo "PostgreSQL ready: postgresql://hearth@127.0.0.1:$port/postgres"
    ;;
  *) usage ;;
esac
