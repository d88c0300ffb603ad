#!/usr/bin/env bash
# Plants includes in a throw-away source tree and checks that scripts/check-layers.sh names each
# one that reaches up a layer, and lets every include within reach pass.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
check="$root/scripts/check-layers.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

new_tree() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree/src/base" "$work/tree/src/core/store" "$work/tree/hearthloft/src"
  printf '#include "base/result.hpp"\n' >"$work/tree/src/core/store/clean.cpp"
}

# expect_outcome NAME WANT_RC FILE INCLUDE: adds `#include "INCLUDE"` to FILE of a clean tree and runs the check.
expect_outcome() {
  local name="$1" want="$2" file="$3" include="$4"
  new_tree
  mkdir -p "$(dirname "$work/tree/$file")"
  printf '#include "%s"\n' "$include" >>"$work/tree/$file"
  local out rc
  out="$(bash "$check" "$work/tree" 2>&1)"
  rc=$?
  if [[ "$rc" != "$want" ]]; then
    echo "FAIL $name: exit $rc, wanted $want"$'\n'"$out"
    failures=$((failures + 1))
  elif [[ "$want" == 1 && "$out" != *"$file:1: includes \"$include\""* ]]; then
    echo "FAIL $name: the report does not name $file and $include"$'\n'"$out"
    failures=$((failures + 1))
  fi
}

# Caught: each layer reaching up, store reaching sideways into what it serves, Hearthloft past base.
expect_outcome base-to-core 1 src/base/fs_util.cpp core/store/paths.hpp
expect_outcome platform-to-core 1 src/base/platform/boot_id.cpp core/model/records.hpp
expect_outcome core-to-commands 1 src/core/mods/activation.cpp commands/command_registry.hpp
expect_outcome core-to-shell 1 src/core/net/event_sink.hpp shell/services/command_bridge.hpp
expect_outcome store-to-mods 1 src/core/store/recovery.cpp core/mods/mod_install.hpp
expect_outcome store-to-smapi 1 src/core/store/state_store.hpp core/smapi/smapi_detect.hpp
expect_outcome model-to-store 1 src/core/model/records.cpp core/store/paths.hpp
expect_outcome commands-to-shell 1 src/commands/command_table.cpp shell/window/run.hpp
expect_outcome cli-to-shell 1 src/cli/wrenfoldctl.cpp shell/services/page_http.hpp
expect_outcome services-to-window 1 src/shell/services/page_files.cpp shell/window/scheme_handler.hpp
expect_outcome hearthloft-to-core 1 hearthloft/src/routes.cpp core/model/json_rules.hpp
expect_outcome hearthloft-to-commands 1 hearthloft/src/main.cpp commands/command_registry.hpp

# Allowed: reaching down, within a layer, and files beside the includer.
expect_outcome mods-to-store 0 src/core/mods/mod_install.cpp core/store/state_update.hpp
expect_outcome mods-to-profiles 0 src/core/mods/activation.cpp core/profiles/profile_commands.hpp
expect_outcome commands-to-core 0 src/commands/command_table.cpp core/smapi/smapi_install.hpp
expect_outcome window-to-services 0 src/shell/window/run.cpp shell/services/command_bridge.hpp
expect_outcome hearthloft-to-base 0 hearthloft/src/file_store.cpp base/temp_file.hpp
expect_outcome beside 0 hearthloft/src/routes.cpp catalogue.hpp
expect_outcome outside-checked-parts 0 tests/core/helper.cpp shell/window/run.hpp

# A directive with spaces is still a directive.
new_tree
printf '  #  include "core/model/records.hpp"\n' >>"$work/tree/src/base/uuid.cpp"
if bash "$check" "$work/tree" >/dev/null 2>&1; then
  echo "FAIL indented-directive: passed"
  failures=$((failures + 1))
fi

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
