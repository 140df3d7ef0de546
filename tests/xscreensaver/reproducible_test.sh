#!/usr/bin/env bash
# Two builds of the Debian packages from the same sources, in different folders and at different times, give the
# same .deb files byte for byte. The first is the build folder given, packed with nothing set by hand, so the time
# the files carry must come from the sources' last commit; the second is a copy of the sources made now, built
# afresh (the shipped programs alone) in another time zone and locale, and packed with that same commit time given
# as SOURCE_DATE_EPOCH, as a package builder gives it. The copy sits inside the build folder, with its build
# folder where the first one is in relation to its sources, and compiles through the same launcher: a compiler
# cache set to shorten paths below a base folder (ccache's base_dir) writes them so into the debugging data, and
# the copy must be under the same rule to be compared.
#   usage: reproducible_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
for tool in cpack dpkg-deb git; do
  command -v $tool >/dev/null || { echo "SKIPPED: $tool is missing"; exit 77; }
done
epoch=$(git -C "$source" log -1 --format=%ct 2>/dev/null) || { echo "SKIPPED: $source is not a git checkout"; exit 77; }
scratch=$(mktemp -d "$build/reproducible-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# 1. The build folder as it is.
(cd "$build" && env -u SOURCE_DATE_EPOCH cpack -G DEB -B "$scratch/first" >"$scratch/first.log" 2>&1) ||
  { echo "FAIL: cpack in $build: $(tail -5 "$scratch/first.log")"; exit 1; }

# 2. The same sources (committed or not, as git would list them), copied into another folder and built there.
copy=$scratch/elsewhere/quorvain-copy
mkdir -p "$copy"
(cd "$source" && git ls-files -z --cached --others --exclude-standard | xargs -0 -r cp --parents -t "$copy" 2>/dev/null)
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
relative=$(realpath --relative-to="$source" "$build")
[[ $relative == ..* ]] && relative=out
second=$copy/$relative
started=$SECONDS
(
  export TZ=Pacific/Kiritimati LC_ALL=C.UTF-8
  # Through ccache, every object is compiled again all the same: a result it kept could hide a difference.
  export CCACHE_RECACHE=1
  unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
  cmake -S "$copy" -B "$second" -DCMAKE_BUILD_TYPE="$(cached CMAKE_BUILD_TYPE)" -DQUORVAIN_TESTS=OFF \
    -DQUORVAIN_PREVIEW=ON -DCMAKE_C_COMPILER_LAUNCHER="$(cached CMAKE_C_COMPILER_LAUNCHER)" \
    -DCMAKE_CXX_COMPILER_LAUNCHER="$(cached CMAKE_CXX_COMPILER_LAUNCHER)" &&
    cmake --build "$second" -j2 --target quorvain_module quorvain quorvain_preview &&
    cd "$second" && SOURCE_DATE_EPOCH=$epoch cpack -G DEB -B "$scratch/second"
) >"$scratch/second.log" 2>&1 || { echo "FAIL: the second build: $(tail -5 "$scratch/second.log")"; exit 1; }
echo "the second build and its packages took $((SECONDS - started)) s"

# 3. The same packages, byte for byte; where not, what differs.
first_debs=$(cd "$scratch/first" && ls ./*.deb | sort)
second_debs=$(cd "$scratch/second" && ls ./*.deb | sort)
[ -n "$first_debs" ] || fail "the first build made no packages"
[ "$first_debs" = "$second_debs" ] || fail "the builds made different packages: $first_debs / $second_debs"
for deb in $first_debs; do
  deb=${deb#./}
  [ -f "$scratch/second/$deb" ] || continue
  if cmp -s "$scratch/first/$deb" "$scratch/second/$deb"; then
    echo "same: $deb ($(stat -c %s "$scratch/first/$deb") bytes)"
    continue
  fi
  fail "$deb differs between the two builds"
  for side in first second; do
    mkdir -p "$scratch/x-$side/$deb"
    dpkg-deb -R "$scratch/$side/$deb" "$scratch/x-$side/$deb"
    dpkg-deb -c "$scratch/$side/$deb" >"$scratch/x-$side/$deb.list"
  done
  diff "$scratch/x-first/$deb.list" "$scratch/x-second/$deb.list" | head -10
  diff -rq "$scratch/x-first/$deb" "$scratch/x-second/$deb" | head -10
done

# 4. The files carry the commit's time, not the time of either build.
hack_deb=$(ls "$scratch"/first/quorvain-screensaver_*.deb 2>/dev/null | head -1)
if [ -n "$hack_deb" ]; then
  expected=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M')
  times=$(TZ=UTC dpkg-deb -c "$hack_deb" | awk '{ print $4 " " $5 }' | sort -u)
  [ "$times" = "$expected" ] || fail "the package's files are dated $(echo $times), not the last commit ($expected)"
fi

if [ "$failures" -ne 0 ]; then
  # Seen once: ccache with hash_dir = false gave the first build an object compiled from the same file in another
  # folder of the same depth, whose debugging data names that folder.
  echo "(where the first build compiles through ccache with hash_dir = false, an object it kept from another folder"
  echo " may differ: rebuild that build's objects with CCACHE_RECACHE=1 and run this again)"
  echo "$failures failures"
  exit 1
fi
echo "the Debian packages are the same from two builds"
