#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, one suite after another: the Linux build and its
# tests with CTest (the hack under the screensaver daemons and the Wayland saver under the compositors among them),
# the sanitizer build's tests, the fuzz harnesses over their known inputs and for a short while, the Windows
# builds, 32- and 64-bit, with their checks and tests under wine (scripts/test_windows.sh), and then the Linux
# suite again on the other supported Debian release, in a root of that release made with debootstrap
# (scripts/release_root.sh); then checks that no program the tests started is still running. Ends with a line
# 'N passed, N failed' over the suites.
#   test.sh --linux-suite BUILD_DIR   the Linux suite alone (build and CTest) in BUILD_DIR, as the other release's
#                                     root runs it
set -uo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
jobs=$(nproc)
# Every program the tests start carries this mark in its environment (the desktop tests pass it on to the programs
# they start with an emptied one), so that the programs of this run can be told from any other's.
export QUORVAIN_TEST_RUN="$$.$(date +%s%N)"

# The Linux suite: the native preset's build and every CTest test, the package's and the desktops' included.
linux_suite() {
  local dir=$1
  cmake --preset native -B "$dir" >/dev/null && cmake --build "$dir" -j"$jobs" &&
    ctest --test-dir "$dir" -j"$jobs" --timeout 600 --output-on-failure
}

if [ "${1:-}" = --linux-suite ]; then
  [ $# -eq 2 ] || { echo "usage: test.sh --linux-suite BUILD_DIR"; exit 2; }
  install_missing "${RUN_DEPS[@]}" "${TEST_DEPS[@]}" || exit 1
  install_missing --no-install-recommends "${TEST_DEPS_NO_RECOMMENDS[@]}" || exit 1
  echo "Debian $(release_number "$deps_release") ($deps_release): $(cat /etc/debian_version 2>/dev/null)"
  linux_suite "$2"
  exit
fi

install_missing "${RUN_DEPS[@]}" "${TEST_DEPS[@]}" "${SANITIZE_DEPS[@]}" "${WINDOWS_DEPS[@]}" \
  "${RELEASE_ROOT_DEPS[@]}" || exit 1
install_missing --no-install-recommends "${TEST_DEPS_NO_RECOMMENDS[@]}" || exit 1
install_newer "${WINDOWS_DEPS_NEWER[@]}" || exit 1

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
  linux_suite build/native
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

# The programs of this run still running: those whose environment carries its mark, into `left_pids`. Builtins
# only, in this shell: a helper program it started would carry the mark itself and be found.
left_pids=()
find_left_running() {
  local dir entry entries
  left_pids=()
  for dir in /proc/[0-9]*; do
    [ "${dir#/proc/}" = "$$" ] && continue
    mapfile -d '' entries 2>/dev/null <"$dir/environ" || continue
    for entry in "${entries[@]}"; do
      [ "$entry" = "QUORVAIN_TEST_RUN=$QUORVAIN_TEST_RUN" ] && { left_pids+=("${dir#/proc/}"); break; }
    done
  done
}
# Each test ends what it started, pass or fail. A program left running (after ten seconds for one on its way out)
# is named, then ended, and fails the run.
nothing_left() {
  local tries
  for ((tries = 0; tries < 20; tries++)); do
    find_left_running
    [ "${#left_pids[@]}" -eq 0 ] && return 0
    sleep 0.5
  done
  echo "still running, started by this run's tests:"
  ps -o pid=,user=,etime=,args= -p "$(IFS=,; echo "${left_pids[*]}")"
  kill -KILL "${left_pids[@]}" 2>/dev/null
  return 1
}

suite "Linux build and tests on Debian $(release_number "$deps_release") ($deps_release)" native
suite "Linux tests under AddressSanitizer and UndefinedBehaviorSanitizer" sanitized
suite "Fuzz harnesses over their known inputs and ${FUZZ_SECONDS:-20} s each" fuzzing
suite "Windows builds (module, screensaver, installer) and tests under wine" windows

# The other supported release: its root, made when missing or stale, then the Linux suite in it, in a build
# folder of its own. Where no root can be made here (not root, no debootstrap, a release we do not support), the
# part is skipped, saying why; under CI (CI=true) that is a failure.
other_skipped() {
  if [ "${CI:-}" = true ]; then
    failed=$((failed + 1))
    echo "=== the other release: FAILED (would be skipped outside CI): $*"
  else
    echo "=== the other release: SKIPPED: $*"
  fi
}
if ! other=$(scripts/release_root.sh other 2>&1); then
  other_skipped "$other"
elif [ "$(id -u)" -ne 0 ]; then
  other_skipped "making a Debian $(release_number "$other") root needs root"
else
  other_name="Debian $(release_number "$other") ($other)"
  suite "$other_name root in ${QUORVAIN_ROOTS:-/var/cache/quorvain}/$other, made when missing or stale" \
    scripts/release_root.sh make "$other"
  if [ -f "${QUORVAIN_ROOTS:-/var/cache/quorvain}/$other/etc/quorvain-root" ]; then
    suite "Linux build and tests on $other_name, in its root (build/$other)" \
      scripts/release_root.sh run "$other" bash scripts/test.sh --linux-suite "build/$other"
  fi
fi

suite "No program the tests started is still running" nothing_left

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
