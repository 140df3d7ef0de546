#!/usr/bin/env bash
# The shipped Windows files come out the same from two builds of the same sources in different folders at different
# times: the win32 preset's build given (quorvain.glim, quorvain.scr, quorvain-setup.exe) against a copy of the
# sources built afresh now, inside that build folder and laid out as it is (a compiler cache that shortens paths
# below a base folder must treat both alike), through the same compiler launcher. The copy's installer takes the
# same x86-64 quorvain.scr, from the win64 build the first one used.
# Usage: scripts/check_windows_reproducible.sh [BUILD_DIR (default build/win32)]
set -uo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$source/build/win32}" && pwd)
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
files=(quorvain.glim quorvain.scr)
[ -f "$build/quorvain-setup.exe" ] && files+=(quorvain-setup.exe)
for f in "${files[@]}"; do
  [ -f "$build/$f" ] || { echo "FAIL no $build/$f: build the win32 preset first"; exit 1; }
done
scratch=$(mktemp -d "$build/reproducible-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
copy=$scratch/elsewhere/quorvain-copy
mkdir -p "$copy"
(cd "$source" && git ls-files -z --cached --others --exclude-standard | xargs -0 -r cp --parents -t "$copy" 2>/dev/null)
relative=$(realpath --relative-to="$source" "$build")
[[ $relative == ..* ]] && relative=out
second=$copy/$relative
targets=(quorvain_module quorvain_scr)
[ -f "$build/quorvain-setup.exe" ] && targets+=(quorvain_setup)
started=$SECONDS
(
  export TZ=Pacific/Kiritimati LC_ALL=C.UTF-8
  # Through ccache, every object is compiled again all the same: a result it kept could hide a difference.
  export CCACHE_RECACHE=1
  unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
  cmake -S "$copy" -B "$second" -DCMAKE_TOOLCHAIN_FILE="$(cached CMAKE_TOOLCHAIN_FILE | sed "s|^$source|$copy|")" \
    -DCMAKE_BUILD_TYPE="$(cached CMAKE_BUILD_TYPE)" -DQUORVAIN_TESTS=OFF \
    -DQUORVAIN_X64_BUILD_DIR="$(cached QUORVAIN_X64_BUILD_DIR)" \
    -DCMAKE_C_COMPILER_LAUNCHER="$(cached CMAKE_C_COMPILER_LAUNCHER)" \
    -DCMAKE_CXX_COMPILER_LAUNCHER="$(cached CMAKE_CXX_COMPILER_LAUNCHER)" &&
    cmake --build "$second" -j"${JOBS:-2}" --target "${targets[@]}"
) >"$scratch/build.log" 2>&1 || { echo "FAIL the second build: $(tail -5 "$scratch/build.log")"; exit 1; }
failures=0
for f in "${files[@]}"; do
  if cmp -s "$build/$f" "$second/$f"; then
    echo "ok   $f is the same from both builds ($(stat -c %s "$build/$f") bytes)"
  else
    echo "FAIL $f differs between the two builds: $(cmp "$build/$f" "$second/$f" 2>&1 | head -1)"
    failures=$((failures + 1))
  fi
done
echo "the second build took $((SECONDS - started)) s"
[ "$failures" -eq 0 ]
