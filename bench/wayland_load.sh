#!/usr/bin/env bash
# The Wayland saver against the X11 hack, side by side in one run, at the default settings on one 1024x768 screen
# with Mesa's software renderer: frames per second and cores of the saver on one output of headless sway (pixman
# renderer), and of the hack on the root window of Xvfb; and the time from the saver's start to the first frame
# on each of two outputs. Both floors are the same picture (--screen), so both draw the same. Each run lasts
# SECONDS and is ended with SIGTERM. As root, sway (which refuses root) and the saver run as the tests' user.
#   usage: bench/wayland_load.sh [SECONDS] [BUILD_DIR]
# Frames come from each program's own timing line (--verbose). Cores = (user + system CPU time of the program and
# its helpers) / wall time; the display server's own cores are given beside, from /proc. The lock is measured on
# one output where sway can lock (1.8 and later).
set -uo pipefail
secs=${1:-30}
build=$(cd "${2:-build/native}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
user=quorvain-wayland
picture=$here/resources/desktop.jpg

scratch=$(mktemp -d /tmp/quorvain-wayland-bench-XXXXXX)
chmod 755 "$scratch"
xvfb=0
sway=0
trap '[ $xvfb -gt 0 ] && kill $xvfb; [ $sway -gt 0 ] && kill $sway; wait 2>/dev/null; rm -rf "$scratch"' EXIT
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  id "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
  as_user=(setpriv --reuid "$user" --regid "$user" --clear-groups)
  chown "$user" "$scratch"
fi
mkdir -p "$scratch/run" "$scratch/home"
chmod 700 "$scratch/run"
[ ${#as_user[@]} -gt 0 ] && chown "$user" "$scratch/run" "$scratch/home"

# CPU seconds a process has used so far (user + system), from /proc.
cpu_seconds() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$1/stat" 2>/dev/null || echo 0; }

# Runs "$@" for $secs seconds; prints its fps and cores and the server's cores.
measure() {
  local label=$1 server=$2
  shift 2
  local out=$scratch/out.txt TIMEFORMAT='%R %U %S' times before after
  before=$(cpu_seconds "$server")
  times=$( { time timeout -s TERM "$secs" "$@" >"$out" 2>&1; } 2>&1 )
  after=$(cpu_seconds "$server")
  read -r wall user sys <<<"$times"
  local frames
  frames=$(sed -n 's/^quorvain[^:]*: \([0-9]*\) frames.*/\1/p' "$out" | awk '{ n += $1 } END { print n + 0 }')
  awk -v l="$label" -v f="$frames" -v w="$wall" -v u="$user" -v s="$sys" -v b="$before" -v a="$after" \
    'BEGIN { printf "%-40s %6.1f fps  %5.2f cores  (display server %4.2f cores)\n", l, f / w, (u + s) / w, (a - b) / w }'
  grep "first frame" "$out" | sed 's/^/    /'
}

echo "1024x768, Mesa software rendering, defaults (--delay 20000), ${secs} s each, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

exec {ready}<> <(:)
Xvfb -displayfd "$ready" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
read -r -t 30 -u "$ready" number || { echo "Xvfb did not start"; exit 1; }
DISPLAY=:$number measure "X11 hack on Xvfb's root window" "$xvfb" \
  env -u WAYLAND_DISPLAY DISPLAY=:$number "$build/quorvain" --root --verbose --screen "$picture"
kill $xvfb
xvfb=0

cat >"$scratch/sway.conf" <<EOF
output HEADLESS-1 mode 1024x768
output HEADLESS-2 mode 1024x768
EOF
chmod a+r "$scratch/sway.conf"
session=(env -i HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" PATH=/usr/bin:/bin)
"${as_user[@]}" "${session[@]}" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  sway -c "$scratch/sway.conf" >"$scratch/sway.log" 2>&1 &
sway=$!
for _ in $(seq 100); do
  socket=$(ls "$scratch/run" | grep -E '^wayland-[0-9]+$' | head -1)
  [ -n "$socket" ] && break
  sleep 0.1
done
[ -n "$socket" ] || { echo "headless sway did not start"; exit 1; }
measure "Wayland saver, one output of headless sway" "$sway" \
  "${as_user[@]}" "${session[@]}" WAYLAND_DISPLAY="$socket" "$build/quorvain" --root --verbose --screen "$picture"
ipc=$(ls "$scratch/run"/sway-ipc.*.sock | head -1)
"${as_user[@]}" "${session[@]}" SWAYSOCK="$ipc" swaymsg create_output >/dev/null
sleep 1
measure "Wayland saver, two outputs (both together)" "$sway" \
  "${as_user[@]}" "${session[@]}" WAYLAND_DISPLAY="$socket" "$build/quorvain" --root --verbose --screen "$picture"
# The lock last: SIGTERM ends its process, and the compositor keeps the session locked, as it should.
"${as_user[@]}" "${session[@]}" SWAYSOCK="$ipc" swaymsg output HEADLESS-2 unplug >/dev/null 2>&1 ||
  "${as_user[@]}" "${session[@]}" SWAYSOCK="$ipc" swaymsg output HEADLESS-2 disable >/dev/null 2>&1
sleep 1
measure "Wayland lock (--lock), one output" "$sway" \
  "${as_user[@]}" "${session[@]}" WAYLAND_DISPLAY="$socket" "$build/quorvain" --lock --verbose --screen "$picture"
grep -q "cannot lock the session" "$scratch/out.txt" && echo "    $(cat "$scratch/out.txt")"
