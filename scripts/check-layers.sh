#!/usr/bin/env bash
# Fails when a source includes a layer above its own. Includes name their folder from src/
# ("base/result.hpp", "core/store/paths.hpp"); the table below says, for each folder, which
# folders its files may include. A file follows the longest folder of the table that holds it.
# Quoted includes without a folder name a file beside the includer and are always allowed.
#
#   scripts/check-layers.sh [ROOT]    ROOT defaults to this checkout
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"

# folder (from ROOT)      folders it may include (from src/)
rules=(
  "src/base               base"
  "src/core/model         base core/model"
  "src/core/store         base core/model core/store"
  "src/core/net           base core/model core/net"
  "src/core/archive       base core/archive"
  "src/core/profiles      base core/model core/store core/profiles"
  "src/core/mods          base core/model core/store core/net core/archive core/profiles core/mods"
  "src/core/smapi         base core/model core/store core/net core/archive core/smapi"
  "src/core               base core"
  "src/commands           base core commands"
  "src/cli                base core commands cli"
  "src/shell/services     base core commands shell/services"
  "src/shell              base core commands shell"
  "hearthloft/src         base"
  "tools                  shell/services"
)

# allowed_for FILE: the allowed folders of the longest matching rule, or nothing when none holds FILE.
allowed_for() {
  local file="$1" best="" best_len=0 rule folder
  for rule in "${rules[@]}"; do
    read -r folder _ <<<"$rule"
    if [[ "$file" == "$folder/"* && ${#folder} -gt $best_len ]]; then
      best="$rule"
      best_len=${#folder}
    fi
  done
  [[ -n "$best" ]] && echo "${best#* }"
  return 0
}

found=0
while IFS= read -r -d '' path; do
  file="${path#"$root"/}"
  allowed="$(allowed_for "$file")"
  [[ -z "$allowed" ]] && continue
  while IFS=: read -r line target; do
    [[ "$target" != */* ]] && continue  # beside the includer
    ok=0
    for folder in $allowed; do
      [[ "$target" == "$folder/"* ]] && ok=1 && break
    done
    if ((!ok)); then
      echo "$file:$line: includes \"$target\"; files here may include only: $(echo $allowed)" >&2
      found=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$path" | sed -E 's/^([0-9]+):[^"]*"([^"]+)".*/\1:\2/')
done < <(find "$root/src" "$root/hearthloft/src" "$root/tools" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.mm' \) -print0 2>/dev/null | sort -z)

if ((found)); then
  echo "check-layers: the includes above reach a layer their file may not use (base → core → commands → shell, cli; Hearthloft on base only)" >&2
  exit 1
fi
echo "check-layers: every include stays within its layer's reach"
