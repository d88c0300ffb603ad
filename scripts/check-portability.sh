#!/usr/bin/env bash
# Fails when a system call that macOS does not have is used outside the platform seam files.
# The core, the shell, the command line and the catalogue server must build on macOS; every call
# that exists only on Linux lives in src/base/platform/, one small file per concern with
# #ifdef __APPLE__ / __linux__ branches, and nowhere else.
#
#   scripts/check-portability.sh [ROOT]    ROOT defaults to this checkout
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"

# Each pattern is a use (a call, a flag, a path), so that prose naming a call in a comment is allowed.
patterns=(
  '\bposix_fadvise[[:space:]]*\('
  '\bcopy_file_range[[:space:]]*\('
  '\bsendfile(64)?[[:space:]]*\('
  '\brenameat2[[:space:]]*\('
  '\bstatx[[:space:]]*\('
  '\bO_TMPFILE\b'
  '\bO_DIRECT\b'
  '\b(posix_)?fallocate(64)?[[:space:]]*\('
  '\bsyncfs[[:space:]]*\('
  '\bsync_file_range[[:space:]]*\('
  '"/proc(/|")'
)

is_seam() {
  [[ "$1" == "$root/src/base/platform/"* ]]
}

places=()
for place in src tools hearthloft/src; do
  [[ -e "$root/$place" ]] && places+=("$root/$place")
done
if ((${#places[@]} == 0)); then
  echo "check-portability: no sources under $root" >&2
  exit 2
fi

found=0
while IFS= read -r -d '' file; do
  is_seam "$file" && continue
  # Comments are dropped first (line comments and the lines of block comments).
  hits="$(sed -E -e 's://.*$::' -e 's:^[[:space:]]*(/\*|\*).*$::' "$file" | grep -nE "$(IFS='|'; echo "${patterns[*]}")" || true)"
  if [[ -n "$hits" ]]; then
    while IFS= read -r hit; do
      echo "${file#"$root"/}:${hit}" >&2
    done <<<"$hits"
    found=1
  fi
done < <(find "${places[@]}" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.cc' -o -name '*.c' -o -name '*.mm' \) -print0 | sort -z)

if ((found)); then
  echo "check-portability: the calls above are missing on macOS; move them behind a platform seam in src/base/platform/" >&2
  exit 1
fi
echo "check-portability: no Linux-only calls outside the platform seams"
