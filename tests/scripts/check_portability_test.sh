#!/usr/bin/env bash
# Plants Linux-only calls in a throw-away source tree and checks that scripts/check-portability.sh
# names each one, and that it leaves the seam files and prose in comments alone.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
check="$root/scripts/check-portability.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

new_tree() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree/src/core/store" "$work/tree/src/shell" "$work/tree/src/cli" "$work/tree/hearthloft/src"
  printf 'int main() { return 0; }\n' >"$work/tree/src/shell/main.cpp"
  printf '#include <unistd.h>\nint f(int fd) { return ::fsync(fd); }\n' >"$work/tree/src/core/store/clean.cpp"
}

# expect_outcome NAME WANT_RC FILE LINE: plants LINE in FILE of a clean tree and runs the check.
expect_outcome() {
  local name="$1" want="$2" file="$3" line="$4"
  new_tree
  mkdir -p "$(dirname "$work/tree/$file")"
  printf 'void g(int fd) {\n%s\n}\n' "$line" >>"$work/tree/$file"
  local out rc
  out="$(bash "$check" "$work/tree" 2>&1)"
  rc=$?
  if [[ "$rc" != "$want" ]]; then
    echo "FAIL $name: exit $rc, wanted $want"$'\n'"$out"
    failures=$((failures + 1))
  elif [[ "$want" == 1 && "$out" != *"$file:"* ]]; then
    echo "FAIL $name: the report does not name $file"$'\n'"$out"
    failures=$((failures + 1))
  fi
}

# Caught: every call macOS lacks, in each part of the program.
expect_outcome posix_fadvise 1 src/base/reader.cpp '  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);'
expect_outcome copy_file_range 1 src/core/mods/copier.cpp '  copy_file_range(fd, nullptr, 3, nullptr, 10, 0);'
expect_outcome sendfile 1 hearthloft/src/routes.cpp '  ::sendfile (4, fd, nullptr, 100);'
expect_outcome renameat2 1 src/shell/window/swap.cpp '  renameat2(AT_FDCWD, "a", AT_FDCWD, "b", RENAME_EXCHANGE);'
expect_outcome statx 1 src/cli/tool.cpp '  struct statx sx; statx(fd, "", AT_EMPTY_PATH, STATX_SIZE, &sx);'
expect_outcome O_TMPFILE 1 src/base/temp.cpp '  open(".", O_WRONLY | O_TMPFILE, 0600);'
expect_outcome O_DIRECT 1 src/core/net/direct.cpp '  fcntl(fd, F_SETFL, O_WRONLY | O_DIRECT);'
expect_outcome fallocate 1 src/core/store/reserve.cpp '  fallocate(fd, 0, 0, 4096);'
expect_outcome posix_fallocate 1 hearthloft/src/store.cpp '  posix_fallocate(fd, 0, 4096);'
expect_outcome syncfs 1 src/core/store/flush.cpp '  syncfs(fd);'
expect_outcome proc 1 src/shell/main.cpp '  auto p = std::string("/proc/self/exe");'
expect_outcome header 1 src/base/reader.hpp '  inline void h(int fd) { ::posix_fadvise(fd, 0, 0, 2); }'

expect_outcome old-seam-name 1 src/core/store/platform_sync.cpp '  syncfs(fd);'
expect_outcome tool 1 tools/embedder.cpp '  ::posix_fadvise(fd, 0, 0, 2);'

# Allowed: the seams themselves, prose about a call, and calls macOS has.
expect_outcome seam-source 0 src/base/platform/readahead.cpp '  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);'
expect_outcome seam-sync 0 src/base/platform/durable_sync.cpp '  syncfs(fd);'
expect_outcome line-comment 0 src/core/mods/copier.cpp '  // the kernel copies with copy_file_range() where it can'
expect_outcome block-comment 0 src/base/copier.hpp ' * sendfile(2) would need a socket'
expect_outcome macos-calls 0 src/core/mods/copier.cpp '  fcopyfile(fd, 3, nullptr, 0); fcntl(fd, F_RDAHEAD, 1);'
expect_outcome outside-checked-parts 0 tests/core/helper.cpp '  ::posix_fadvise(fd, 0, 0, 2);'

# The checkout itself passes.
if ! out="$(bash "$check" "$root" 2>&1)"; then
  echo "FAIL checkout: $out"
  failures=$((failures + 1))
fi

if ((failures)); then
  echo "$failures case(s) failed"
  exit 1
fi
echo "all cases passed"
