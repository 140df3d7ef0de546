#!/usr/bin/env bash
# Runs the libFuzzer harnesses of tests/fuzz, built here by the fuzz preset.
#   scripts/fuzz.sh HARNESS SECONDS   one harness (model, bmp, picture or settings) for SECONDS of fuzzing
#   scripts/fuzz.sh all SECONDS       each harness in turn, SECONDS each
# A harness first runs once over every seed (made by make_seeds), every regression case
# (tests/fuzz/regressions/HARNESS) and, when ../shared is there, the shared fixtures of its kind; then it fuzzes.
# Its growing corpus is kept in build/fuzz/corpus/HARNESS, a finding in build/fuzz/findings/HARNESS. Prints the
# executions reached and exits non-zero on a finding. FUZZ_FLAGS adds libFuzzer options.
set -uo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 2 ] || { echo "usage: scripts/fuzz.sh model|bmp|picture|settings|all SECONDS" >&2; exit 2; }
which=$1
seconds=$2
build=build/fuzz
shared=../shared/fixtures

cmake --preset fuzz >/dev/null || exit 1
cmake --build --preset fuzz -j"${JOBS:-$(nproc)}" >/dev/null || exit 1
rm -rf "$build/seeds"
"$build/tests/fuzz/make_seeds" "$build/seeds" || exit 1

# The shared fixtures each harness also reads, when they are there.
fixtures() {
  [ -d "$shared" ] || return 0
  case $1 in
    model) find "$shared/ms3d" "$shared/found" -name '*.ms3d' ;;
    bmp) find "$shared/pictures" "$shared/found" -name '*.bmp' ;;
    picture) find "$shared/pictures" "$shared/found" -name '*.bmp' -o -name '*.gif' -o -name '*.jpg' ;;
    settings) find "$shared/found" -name '*.reg' ;;
  esac
}

max_len() {
  case $1 in
    model) echo 16384 ;;
    picture) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

run() {
  local name=$1
  local program=$build/tests/fuzz/fuzz_$name
  local corpus=$build/corpus/$name
  local findings=$build/findings/$name/
  local log
  mkdir -p "$corpus" "$findings"
  log=$(mktemp)
  [ -d "$shared" ] || echo "$name: no shared fixtures at $shared, fuzzing from our own seeds only"
  # Every known input once, whatever its size.
  mapfile -t known < <(find "$build/seeds/$name" "tests/fuzz/regressions/$name" -type f; fixtures "$name")
  if ! "$program" -artifact_prefix="$findings" "${known[@]}" >"$log" 2>&1; then
    cat "$log"
    echo "$name: FAILED on a known input"
    rm -f "$log"
    return 1
  fi
  # Then fuzzing, reading the known inputs as seeds and adding what it finds to the corpus. An input's limit is
  # the processor time it takes (10 s, in the harness: tests/fuzz/fuzz_host.h), which a busy machine does not
  # stretch as it does the wall-clock time of a harness at the lowest priority; libFuzzer's own wall-clock limit
  # stays, far above it, for an input that hangs without using the processor.
  local dirs=("$build/seeds/$name" "tests/fuzz/regressions/$name")
  nice -n 19 "$program" -max_total_time="$seconds" -timeout=600 -rss_limit_mb=2048 -max_len="$(max_len "$name")" \
    -print_final_stats=1 -artifact_prefix="$findings" ${FUZZ_FLAGS:-} "$corpus" "${dirs[@]}" >"$log" 2>&1
  local status=$?
  local runs took
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log")
  if [ $status -ne 0 ]; then
    tail -n 60 "$log"
    echo "$name: FAILED after ${runs:-?} executions; the input is in $findings"
    rm -f "$log"
    return 1
  fi
  echo "$name: ${#known[@]} known inputs passed; ${runs:-?} executions in ${took:-$seconds} s without a finding"
  rm -f "$log"
}

if [ "$which" = all ]; then
  status=0
  for name in model bmp picture settings; do run "$name" || status=1; done
  exit $status
fi
case $which in
  model | bmp | picture | settings) run "$which" ;;
  *) echo "unknown harness: $which" >&2; exit 2 ;;
esac
