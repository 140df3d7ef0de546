#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, one suite after another: the Linux build and its
# tests with CTest (the hack under the screensaver daemons and the Wayland saver under the compositors among them),
# the sanitizer build's tests, the fuzz harnesses over their known inputs and for a short while, and the Windows
# builds, 32- and 64-bit, with their checks and tests under wine (scripts/test_windows.sh). Ends with a line
# 'N passed, N failed' over the suites.
set -uo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
install_missing "${RUN_DEPS[@]}" "${TEST_DEPS[@]}" || exit 1
install_missing --no-install-recommends "${TEST_DEPS_NO_RECOMMENDS[@]}" || exit 1
install_newer "${TEST_DEPS_NEWER[@]}" || exit 1

jobs=$(nproc)
passed=0
failed=0
suite() {
  local name=$1
  shift
  echo "=== $name"
  local suite_start=$SECONDS
  if "$@"; then
    passed=$((passed + 1))
    echo "=== $name: passed ($((SECONDS - suite_start)) s)"
  else
    failed=$((failed + 1))
    echo "=== $name: FAILED ($((SECONDS - suite_start)) s)"
  fi
}

native() {
  cmake --preset native >/dev/null && cmake --build --preset native -j"$jobs" &&
    ctest --preset native -j"$jobs" --timeout 600
}
# The sanitize test preset picks the tests and carries the sanitizers' options (the suppressions of Mesa's own
# allocations), so that it runs the same by hand.
sanitized() {
  cmake --preset sanitize >/dev/null && cmake --build --preset sanitize -j"$jobs" &&
    ctest --preset sanitize -j"$jobs" --timeout 900
}
# Each fuzz harness over every known input, then a short bounded run; scripts/fuzz.sh runs them for longer.
fuzzing() {
  scripts/fuzz.sh all "${FUZZ_SECONDS:-20}"
}
windows() {
  [ -x scripts/test_windows.sh ] || { echo "scripts/test_windows.sh is missing or not runnable"; return 1; }
  scripts/test_windows.sh
}

suite "Linux build and tests" native
suite "Linux tests under AddressSanitizer and UndefinedBehaviorSanitizer" sanitized
suite "Fuzz harnesses over their known inputs and ${FUZZ_SECONDS:-20} s each" fuzzing
suite "Windows builds (module, screensaver, installer) and tests under wine" windows

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
