# What the Wayland saver's tests share, sourced by each: a scratch folder, an unprivileged user to run the
# compositor and every client as (compositors refuse root), no X display anywhere, and the saver's start, end and
# pictures. The sourcing script sets `build` (the build folder) and may set `extra_bins` (files to copy beside the
# saver), then defines `shoot OUTPUT FILE` (a photograph of one output) before it calls wait_shown.
user=quorvain-wayland

. "$(dirname "${BASH_SOURCE[0]}")/../unprivileged_user.sh"
for tool in convert compare identify; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (package imagemagick)"
done

scratch=$(mktemp -d /tmp/quorvain-wayland-XXXXXX)
chmod 755 "$scratch"
compositor_pid=0
saver_pid=0
cleanup() {
  [ "$saver_pid" -gt 0 ] && kill "$saver_pid" 2>/dev/null
  [ "$compositor_pid" -gt 0 ] && kill "$compositor_pid" 2>/dev/null
  wait 2>/dev/null
  [ -n "${KEEP_SCRATCH:-}" ] || rm -rf "$scratch"
}
trap cleanup EXIT

use_unprivileged_user "$user" "the compositor"
owner=$(id -un)
[ ${#as_user[@]} -gt 0 ] && owner=$user
run=$scratch/run
mkdir -p "$scratch/home/.config" "$scratch/bin" "$run" "$scratch/magenta"
cp "$build/quorvain" "$build/quorvain.glim" ${extra_bins:-} "$scratch/bin/"
chmod -R a+rX "$scratch/bin"
chmod 700 "$run"
[ ${#as_user[@]} -gt 0 ] && chown -R "$user" "$scratch" "$scratch/home" "$run"

# Runs a command as the user in the session: no X display; the compositor's socket, its session bus and sway's
# IPC socket once they are known.
wayland_display=
session_bus=
session_env() {
  local ipc
  ipc=$(ls "$run"/sway-ipc.*.sock 2>/dev/null | head -1)
  session=(env -i HOME="$scratch/home" XDG_RUNTIME_DIR="$run" XDG_CONFIG_HOME="$scratch/home/.config"
           PATH=/usr/bin:/bin WAYLAND_DISPLAY="$wayland_display" ${ipc:+SWAYSOCK="$ipc"}
           ${session_bus:+DBUS_SESSION_BUS_ADDRESS="$session_bus"} ${XDG_CURRENT_DESKTOP_FOR_TEST:+XDG_CURRENT_DESKTOP="$XDG_CURRENT_DESKTOP_FOR_TEST"})
}
in_session() {
  session_env
  "${as_user[@]}" "${session[@]}" "$@"
}
# The same in the background, as the process itself, so that $! is its own id to signal.
in_session_exec() {
  session_env
  exec "${as_user[@]}" "${session[@]}" "$@"
}
# Waits (at most 20 s) for the compositor's socket; the compositor's process is compositor_pid.
wait_socket() {
  wayland_display=
  for _ in $(seq 200); do
    wayland_display=$(ls "$run" | grep -E '^wayland-[0-9a-z]+$' | head -1)
    [ -n "$wayland_display" ] && [ -z "${1:-}" -o -e "${1:-}" ] && return 0
    kill -0 "$compositor_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# PSNR of the first picture against the second, brought to its size; 99 for identical pictures (ImageMagick 6
# says "inf" for those, 7 says 0, so they are told by their count of differing pixels).
psnr() {
  local size
  size=$(identify -format '%wx%h' "$1")
  convert "$2" -resize "$size!" "$scratch/ref.png"
  if [ "$(compare -metric AE "$1" "$scratch/ref.png" null: 2>&1 | awk '{ print $1 }')" = 0 ]; then
    echo 99
    return
  fi
  compare -metric PSNR "$1" "$scratch/ref.png" null: 2>&1 | awk '{ v = $1; if (v == "inf") v = 99; printf "%d", v }'
}
# Pixels that differ by more than a little between two pictures.
changed_pixels() { compare -metric AE -fuzz 8% "$1" "$2" null: 2>&1 | awk '{ printf "%d", $1 }'; }

# Starts the saver; its output goes to saver.out and saver.err.
start_saver() {
  in_session_exec "$scratch/bin/quorvain" --root "$@" >"$scratch/saver.out" 2>"$scratch/saver.err" &
  saver_pid=$!
}
# Waits until the output shows the saver (its picture differs from the desktop: rabbits), at most 20 s.
wait_shown() {
  local output=$1 desktop=$2
  for _ in $(seq 40); do
    shoot "$output" "$scratch/probe.png" 2>/dev/null &&
      [ "$(changed_pixels "$scratch/probe.png" "$desktop")" -gt 200 ] && return 0
    kill -0 "$saver_pid" 2>/dev/null || return 1
    sleep 0.5
  done
  return 1
}
# Waits at most `limit` seconds for the saver to end; saver_status is its exit status, or 255 while it runs.
saver_status=255
wait_ended() {
  local limit=$1 deadline
  deadline=$(($(date +%s%N) + limit * 1000000000))
  while kill -0 "$saver_pid" 2>/dev/null; do
    [ "$(date +%s%N)" -gt "$deadline" ] && { saver_status=255; return 1; }
    sleep 0.05
  done
  wait "$saver_pid"
  saver_status=$?
  saver_pid=0
  return 0
}
# No process of the saver is left (the per-output processes included), after at most 2 s for a process whose
# parent nobody waits for here to go.
none_left() {
  local left
  for _ in $(seq 20); do
    left=$(pgrep -u "$owner" -x quorvain) || break
    sleep 0.1
  done
  if [ -n "$left" ]; then
    fail "$1: a quorvain process is left: $(pgrep -a -u "$owner" -x quorvain)"
    for p in $left; do kill -KILL "$p"; done
  fi
}
# SIGTERM ends the saver within 2 s with status 0 and leaves nothing.
term_ends_it() {
  kill -TERM "$saver_pid"
  if wait_ended 2; then
    [ "$saver_status" -eq 0 ] || fail "$1: SIGTERM ended the saver with status $saver_status"
  else
    fail "$1: SIGTERM did not end the saver within 2 s"
    kill -KILL "$saver_pid"
    wait_ended 5
  fi
  none_left "$1: after SIGTERM"
}
elapsed_ms() { echo $((($(date +%s%N) - $1) / 1000000)); }
