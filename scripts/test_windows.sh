#!/usr/bin/env bash
# Builds the Windows module twice (win32: the shipped 32-bit DLL, build/win32/quorvain.glim; win64: the same sources
# for x86-64, with the Windows test host and test programs), checks both DLLs (scripts/check_dll.sh), then runs the
# Windows tests under wine64 (tests/wine/run_tests.sh). Ends with 'N passed, N failed'; exits non-zero on a failure.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

passed=0
failed=0
step() {
  local name=$1
  shift
  echo "--- $name"
  if "$@"; then
    passed=$((passed + 1))
    echo "--- $name: passed"
  else
    failed=$((failed + 1))
    echo "--- $name: FAILED"
  fi
}
build_preset() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j"$jobs"
}

# The Linux build's draws printer and world run, the other halves of the comparisons of random draws and of whole
# worlds: from the Linux preset's build, configured here when it has not been yet.
linux_programs() {
  local dir=build/native
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake --preset native >/dev/null || return 1
  fi
  cmake --build "$dir" -j"$jobs" --target quorvain_draws quorvain_worldrun >/dev/null || return 1
  linux_draws_program=$PWD/$dir/tests/wine/quorvain_draws
  linux_worldrun_program=$PWD/$dir/tests/wine/quorvain_worldrun
}

step "build the win32 preset (the shipped DLL)" build_preset win32
step "build the win64 preset (DLL, test host, test programs)" build_preset win64
step "build the Linux draws printer and world run" linux_programs
step "check the 32-bit DLL" scripts/check_dll.sh build/win32/quorvain.glim i386
step "check the 64-bit DLL" scripts/check_dll.sh build/win64/quorvain.glim x86-64

# The wine cases count one by one.
wine_log=$(mktemp)
echo "--- tests under wine64"
tests/wine/run_tests.sh build/win64 "${linux_draws_program:-}" "${linux_worldrun_program:-}" | tee "$wine_log"
summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$wine_log" | tail -n1)
rm -f "$wine_log"
if [ -n "$summary" ]; then
  passed=$((passed + $(echo "$summary" | cut -d' ' -f1)))
  failed=$((failed + $(echo "$summary" | cut -d' ' -f3)))
else
  failed=$((failed + 1))
  echo "--- the wine tests ended without a summary"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
