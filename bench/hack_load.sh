#!/usr/bin/env bash
# Frame rate and processor load of the screensaver hack on the root window of a 1024x768 Xvfb (Mesa's software
# renderer), at the default settings and at the settings dialog's maxima, beside XScreenSaver GL hacks run the
# same way. Each program runs for SECONDS and is ended with SIGTERM, as a daemon ends it.
#   usage: bench/hack_load.sh [SECONDS] [BUILD_DIR]
# Our frames are counted by the hack's own timing line (asked for with --verbose, since under --root the hack is as
# quiet as a daemon wants it); a peer's by its buffer swaps (../shared/tools/peer-load.sh's counting library, when
# it is there: our host looks its GL functions up through dlopen, which that library does not see). Cores = (user +
# system CPU time) / wall time, over the whole run. Absolute figures differ between machines of one kind, so each
# of our rows also gives its CPU per frame against a reference measured in the same run: the same host drawing one
# full-screen textured quad (bench/quad_module.cpp, loaded with --module), the least any scene with a desktop floor
# can cost.
set -uo pipefail
secs=${1:-30}
build=${2:-build/native}
here=$(cd "$(dirname "$0")/.." && pwd)
hacks=/usr/libexec/xscreensaver
swapcount_src=$here/../shared/tools/swapcount.c

exec {ready}<> <(:)
Xvfb -displayfd "$ready" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
read -r -t 30 -u "$ready" number || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=:$number

preload=
if [ -f "$swapcount_src" ]; then
  preload=${TMPDIR:-/tmp}/swapcount-bench-$(id -u).so
  cc -shared -fPIC -O2 -o "$preload" "$swapcount_src" -ldl || preload=
fi

# Runs "$@" for $secs seconds; prints fps and cores. Frames come from $count_frames: "ours" or "swaps". The CPU
# per frame is left in $cpu_per_frame; with $reference set (ms CPU per frame) the row also gives their ratio.
cpu_per_frame=0
reference=
measure() {
  local label=$1 count_frames=$2
  shift 2
  local out=${TMPDIR:-/tmp}/hack-load-$$.txt
  local TIMEFORMAT='%R %U %S'
  local times
  if [ "$count_frames" = swaps ] && [ -n "$preload" ]; then
    times=$( { time LD_PRELOAD=$preload timeout -s TERM "$secs" "$@" >"$out" 2>&1; } 2>&1 )
  else
    times=$( { time timeout -s TERM "$secs" "$@" >"$out" 2>&1; } 2>&1 )
  fi
  read -r wall user sys <<<"$times"
  local frames
  if [ "$count_frames" = ours ]; then
    frames=$(sed -n 's/^quorvain: \([0-9]*\) frames.*/\1/p' "$out" | tail -1)
  else
    frames=$(sed -n 's/^swapcount: frames \([0-9]*\).*/\1/p' "$out" | tail -1)
  fi
  cpu_per_frame=$(awk -v f="${frames:-0}" -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", f ? (u + s) * 1000 / f : 0 }')
  awk -v l="$label" -v f="${frames:-0}" -v w="$wall" -v u="$user" -v s="$sys" -v c="$cpu_per_frame" -v r="$reference" \
    'BEGIN { printf "%-50s %6.1f fps  %5.2f cores  %6.2f ms CPU/frame", l, f / w, (u + s) / w, c
             if (r != "" && r > 0 && c > 0) printf "  = %.1f quads", c / r
             printf "\n" }'
  rm -f "$out"
}

echo "1024x768 Xvfb, Mesa software rendering, ${secs} s each, $(nproc) cores"
ours=("$here/$build/quorvain" --root --verbose --screen "$here/resources/desktop.jpg")
quad=("${ours[@]}" --module "$here/$build/bench/quad.glim")
[ -f "$here/$build/bench/quad.glim" ] || { echo "no $build/bench/quad.glim: build the quad_module target"; exit 1; }
measure "reference: one textured quad, same host (--delay 20000)" ours "${quad[@]}"
reference=$cpu_per_frame
measure "quorvain, defaults (--delay 20000)" ours "${ours[@]}"
measure "quorvain, maxima (50 rabbits, 150%, 10000 prints)" ours "${ours[@]}" --rabbits 50 --rabbit-size 150 --footprints 10000
reference=
measure "reference: one textured quad, unpaced (--delay 0)" ours "${quad[@]}" --delay 0
reference=$cpu_per_frame
measure "quorvain, defaults, unpaced (--delay 0)" ours "${ours[@]}" --delay 0
reference=
for peer in gears glschool; do
  [ -x "$hacks/$peer" ] && measure "$peer (XScreenSaver, defaults)" swaps "$hacks/$peer" -root
done
