#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": clang, AddressSanitizer, UBSan) and runs each for a
# while, starting from its committed seeds in fuzz/corpus/<target>/.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]    SECONDS per target, 60 unless given; all targets unless named
#
# New inputs the fuzzer finds go to build-fuzz/corpus/<target>/ (kept between runs, not committed);
# a crash leaves its input as build-fuzz/crash-* and ends the script with a failure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
seconds="${1:-60}"
shift || true
targets=("$@")
((${#targets[@]})) || targets=(fuzz_state_text fuzz_args_text fuzz_profile_import fuzz_zip_extract fuzz_smapi_manifest)

cmake --preset fuzz >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}"

export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export ASAN_OPTIONS="detect_leaks=1"
for target in "${targets[@]}"; do
  found="build-fuzz/corpus/$target"
  mkdir -p "$found"
  echo "fuzz: $target for ${seconds}s"
  log="build-fuzz/$target.log"
  # Inputs up to 64 KiB: enough for every structure these readers know, small enough to run fast.
  status=0
  "build-fuzz/fuzz/$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="build-fuzz/crash-$target-" -print_final_stats=1 "$found" "fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  grep -E '^stat::number_of_executed_units|^#[0-9]+ +DONE' "$log" || true
  if ((status != 0)); then
    grep -E -A30 '==[0-9]+==ERROR|runtime error|deadly signal|Test unit written' "$log" | head -60 >&2 || tail -40 "$log" >&2
    echo "fuzz: $target failed (exit $status); the input is in build-fuzz/crash-$target-*, the log in $log" >&2
    exit 1
  fi
done
echo "fuzz: no failures"
