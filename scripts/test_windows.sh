#!/usr/bin/env bash
# Builds the Windows module twice (win64: the same sources for x86-64, whose quorvain.scr the shipped installer
# carries too; win32: the shipped 32-bit files, build/win32/quorvain.glim, quorvain.scr and quorvain-setup.exe),
# checks the DLLs (scripts/check_dll.sh) and the screensaver programs (scripts/check_scr.sh), then runs the Windows
# tests (tests/wine/run_tests.sh). Which 32-bit path a run takes it says in a line starting '=== 32-bit path:':
#   native    the kernel runs 32-bit programs: every case against the shipped i686 build under 32-bit wine, and the
#             x86-64 build's world comparison, screensaver cases (also on a display of two monitors) and installer
#             cases under wine64;
#   emulated  it does not, but qemu's i386 emulator can be registered (binfmt_misc of the run's own, or root, and
#             qemu-user): every case against the x86-64 build under wine64, then, under the emulator and in a
#             64-bit prefix with its 32-bit half (as on x86-64 Windows), the shipped i686 files: every case of
#             the native path but the second world and those of two monitors, and a frame against the x86-64
#             build's from the same seed; a case failing there fails the run;
#   none      neither: every case against the x86-64 build, the one line saying why.
# QUORVAIN_I386_PATH=emulated takes the emulated path on a machine whose kernel runs 32-bit programs as well.
# Ends with 'N passed, N failed'; exits non-zero on a failure.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

passed=0
failed=0
step() {
  local name=$1
  shift
  echo "--- $name"
  local step_start=$SECONDS
  if "$@"; then
    passed=$((passed + 1))
    echo "--- $name: passed ($((SECONDS - step_start)) s)"
  else
    failed=$((failed + 1))
    echo "--- $name: FAILED ($((SECONDS - step_start)) s)"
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
  linux_draws_program=$PWD/$dir/tests/parity/quorvain_draws
  linux_worldrun_program=$PWD/$dir/tests/parity/quorvain_worldrun
}

# x86-64 first: the win32 build's installer takes the x86-64 quorvain.scr from the win64 build (and would build it
# there itself otherwise).
step "build the win64 preset (DLL, screensaver, test host, test programs)" build_preset win64
step "build the win32 preset (the shipped DLL, screensaver and installer)" build_preset win32
step "build the Linux draws printer and world run" linux_programs
step "check the 32-bit DLL" scripts/check_dll.sh build/win32/quorvain.glim i386
step "check the 64-bit DLL" scripts/check_dll.sh build/win64/quorvain.glim x86-64
step "check the 32-bit screensaver program" scripts/check_scr.sh build/win32/quorvain.scr i386
step "check the 64-bit screensaver program" scripts/check_scr.sh build/win64/quorvain.scr x86-64
step "the installer was made (build/win32/quorvain-setup.exe)" test -f build/win32/quorvain-setup.exe
step "the shipped files come out the same from a second build in another folder" \
  scripts/check_windows_reproducible.sh build/win32

# The wine cases count one by one. Runs the cases PARTS of a build; its status in wine_status.
wine_cases() {
  local dir=$1 parts=$2
  local log
  log=$(mktemp)
  echo "--- tests under wine: $dir ($parts)"
  tests/wine/run_tests.sh "$dir" "${linux_draws_program:-}" "${linux_worldrun_program:-}" "$parts" | tee "$log"
  wine_status=${PIPESTATUS[0]}
  local summary
  summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -n1)
  no32=$(grep -m1 '^no 32-bit wine: ' "$log")
  rm -f "$log"
  if [ -n "$summary" ]; then
    passed=$((passed + $(echo "$summary" | cut -d' ' -f1)))
    failed=$((failed + $(echo "$summary" | cut -d' ' -f3)))
  elif [ "$wine_status" -ne 3 ]; then
    failed=$((failed + 1))
    echo "--- the wine tests of $dir ended without a summary"
  fi
}

. scripts/wine_env.sh
i386_path=$(wine_i386_path)
case $i386_path in
  native)
    echo "=== 32-bit path: native (the kernel runs 32-bit programs)"
    wine_cases build/win32 all
    if [ "$wine_status" -eq 3 ]; then
      echo "=== 32-bit Windows programs cannot run on this machine after all: ${no32#no 32-bit wine: }. The Windows cases, the installer's included, run against the x86-64 build instead."
      wine_cases build/win64 all
    else
      wine_cases build/win64 world,scr,monitors,installer
    fi
    ;;
  emulated)
    why="the kernel does not run 32-bit programs"
    [ "${QUORVAIN_I386_PATH:-}" = emulated ] && why="asked for with QUORVAIN_I386_PATH=emulated"
    echo "=== 32-bit path: emulated ($why; the shipped i686 files run under $QEMU_I386, $("$QEMU_I386" --version | head -n1))"
    frame=$(mktemp -d)
    QUORVAIN_WINE_KEEP_FRAME=$frame wine_cases build/win64 all
    part_start=$SECONDS
    QUORVAIN_WINE_COMPARE_FRAME=$frame wine_cases build/win32 all
    echo "--- the emulated 32-bit part took $((SECONDS - part_start)) s"
    rm -rf "$frame"
    # Under the emulator only a failure to run at all answers 3, and that is a failure here too.
    if [ "$wine_status" -eq 3 ]; then
      failed=$((failed + 1))
      echo "--- the 32-bit cases could not run under the emulator: ${no32#no 32-bit wine: }"
    fi
    ;;
  *)
    echo "=== 32-bit path: none. 32-bit Windows programs cannot run on this machine: ${i386_path#none: }. The Windows cases, the installer's included, run against the x86-64 build instead."
    wine_cases build/win64 all
    ;;
esac

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
