#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12. Safe to run again:
# it only asks apt for packages that are missing and npm only when the lock file changed.
set -euo pipefail

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libcurl4-openssl-dev libzip-dev libssl-dev nlohmann-json3-dev libexpected-dev libbrotli-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev
  # The catalogue server's index, and its HTTP layer (Boost.Beast on Boost.Asio, header-only).
  libsqlite3-dev libboost1.81-dev
  # The index's PostgreSQL engine (libpq), and the server its tests start a throw-away cluster of
  # (with postgresql-contrib's pg_trgm, which the name search's index uses).
  libpq-dev postgresql postgresql-contrib
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev libqt6webenginecore6-bin
  libgl-dev brotli imagemagick icnsutils
  curl unzip xvfb xauth fonts-dejavu-core
  # The S3 mod store's tests run against a throw-away one-node Ceph cluster and its S3 gateway
  # (scripts/ceph-test-cluster.sh); uuidgen names the cluster and makes its secret.
  ceph-mon ceph-osd radosgw ceph-common ceph-base uuid-runtime
  # The fuzz targets: clang with libFuzzer and the sanitizer runtimes.
  clang libclang-rt-14-dev
  # The page's icons are colour emoji from the system; without this font they are empty boxes.
  fonts-noto-color-emoji
)
# Node.js may come from elsewhere with its own npm; take Debian's only when there is none.
command -v node >/dev/null 2>&1 || APT_PACKAGES+=(nodejs npm)

missing=()
for pkg in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done

if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  echo "install-deps: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Front-end packages (the page, its tests and the end-to-end harness).
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
for dir in ui e2e; do
  [[ -f "$root/$dir/package.json" ]] || continue
  stamp="$root/$dir/node_modules/.install-stamp"
  if [[ ! -f "$stamp" || "$root/$dir/package-lock.json" -nt "$stamp" ]]; then
    (cd "$root/$dir" && if [[ -f package-lock.json ]]; then npm ci --no-audit --no-fund; else npm install --no-audit --no-fund; fi)
    touch "$stamp"
  fi
done
