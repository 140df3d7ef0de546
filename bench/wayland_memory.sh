#!/usr/bin/env bash
# The Wayland saver's memory by the number of outputs: headless sway (pixman renderer) with one, two and three
# outputs of 1024x768, the saver drawing on each for SECONDS with Mesa's software renderer; then its resident and
# proportional sizes (/proc/PID/smaps_rollup) and what makes them up, the mappings summed by name
# (/proc/PID/smaps): each output's copy of the module, Mesa's driver, the heap, the drawing buffers.
# As root, sway (which refuses root) and the saver run as the tests' user.
#   usage: bench/wayland_memory.sh [SECONDS] [BUILD_DIR]
set -uo pipefail
secs=${1:-8}
build=$(cd "${2:-build/native}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
user=quorvain-wayland
picture=$here/resources/desktop.jpg

scratch=$(mktemp -d /tmp/quorvain-wayland-memory-XXXXXX)
chmod 755 "$scratch"
sway=0
saver=0
trap '[ $saver -gt 0 ] && kill $saver; [ $sway -gt 0 ] && kill $sway; wait 2>/dev/null; rm -rf "$scratch"' EXIT
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  id "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
  as_user=(setpriv --reuid "$user" --regid "$user" --clear-groups)
  chown "$user" "$scratch"
fi
mkdir -p "$scratch/run" "$scratch/home"
chmod 700 "$scratch/run"
[ ${#as_user[@]} -gt 0 ] && chown "$user" "$scratch/run" "$scratch/home"

printf 'output HEADLESS-1 mode 1024x768\n' >"$scratch/sway.conf"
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
ipc=$(ls "$scratch/run"/sway-ipc.*.sock | head -1)

# Sums the mappings of smaps by kind: kB of Rss and Pss each.
breakdown() {
  awk '
    /^[0-9a-f]+-[0-9a-f]+ / {
      name = $6
      if (name == "") name = "[anonymous]"
      else if (name ~ /quorvain\.glim/) name = "the module'"'"'s copies (memfd)"
      else if (name ~ /swrast|dri|gallium|llvm|LLVM/) name = "Mesa driver and LLVM"
      else if (name ~ /^\/dev\/shm|^\/memfd:/) name = "drawing and picture buffers " name
      else if (name ~ /\.so/) name = "other libraries"
    }
    /^Rss:/ { rss[name] += $2 }
    /^Pss:/ { pss[name] += $2 }
    END { for (n in rss) printf "%9d kB Pss %9d kB Rss   %s\n", pss[n], rss[n], n }
  ' "/proc/$1/smaps" | sort -rn | head -12
}

for outputs in 1 2 3; do
  [ "$outputs" -gt 1 ] && "${as_user[@]}" "${session[@]}" SWAYSOCK="$ipc" swaymsg create_output >/dev/null && sleep 1
  "${as_user[@]}" "${session[@]}" WAYLAND_DISPLAY="$socket" "$build/quorvain" --root --verbose --screen "$picture" \
    >"$scratch/saver.out" 2>&1 &
  saver=$!
  sleep "$secs"
  pid=$(pgrep -f "^$build/quorvain --root" | head -1)
  echo "$outputs output(s) of 1024x768: $(grep -E '^(Rss|Pss|Pss_Anon|Pss_File|Pss_Shmem):' "/proc/$pid/smaps_rollup" | awk '{ printf "%s %d MB  ", $1, $2 / 1024 }')"
  breakdown "$pid"
  kill "$saver"
  wait "$saver" 2>/dev/null
  saver=0
done
