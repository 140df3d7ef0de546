# What the Wayland saver's tests share, sourced by each: a process namespace of its own, a scratch folder, an
# unprivileged user to run the compositor and every client as (compositors refuse root), no X display anywhere,
# and the saver's start, end and pictures. The sourcing script sets `build` (the build folder) and may set
# `extra_bins` (files to copy beside the saver), then defines `shoot OUTPUT FILE` (a photograph of one output)
# before it calls wait_shown.

. "$(dirname "${BASH_SOURCE[0]}")/../unprivileged_user.sh"
own_process_namespace "$0" "$@"
user=$(test_user quorvain-wayland "$build")
for tool in convert compare identify; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (package imagemagick)"
done

scratch=$(mktemp -d /tmp/quorvain-wayland-XXXXXX)
chmod 755 "$scratch"
compositor_pid=0
saver_pid=0
# Other programs the test started in the background, each the first of a process group of its own.
helper_pids=()
# Ends a program and its process group: SIGTERM, then SIGKILL after five seconds.
end_group() {
  local pid=$1
  [ "$pid" -gt 0 ] || return 0
  kill -TERM -- -"$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null
  wait_until 5 eval "! kill -0 $pid 2>/dev/null" || kill -KILL -- -"$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}
# Runs however the test ends, also on an interrupt or a termination.
cleanup() {
  end_group "$saver_pid"
  for pid in "${helper_pids[@]}"; do end_group "$pid"; done
  end_group "$compositor_pid"
  [ -n "${KEEP_SCRATCH:-}" ] || rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

use_unprivileged_user "$user" "the compositor"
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
           PATH=/usr/bin:/bin WAYLAND_DISPLAY="$wayland_display" ${ipc:+SWAYSOCK="$ipc"} "${pass_run_mark[@]}"
           ${session_bus:+DBUS_SESSION_BUS_ADDRESS="$session_bus"} ${XDG_CURRENT_DESKTOP_FOR_TEST:+XDG_CURRENT_DESKTOP="$XDG_CURRENT_DESKTOP_FOR_TEST"})
}
in_session() {
  session_env
  "${as_user[@]}" "${session[@]}" "$@"
}
# The same in the background, as the process itself, so that $! is its own id to signal; it leads a process
# group of its own, which the clean-up ends with everything it started.
in_session_exec() {
  session_env
  exec setsid "${as_user[@]}" "${session[@]}" "$@"
}
# Waits (at most 60 s) for the compositor's socket and, when given, a file; the compositor's process is
# compositor_pid.
socket_ready() {
  wayland_display=$(ls "$run" | grep -E '^wayland-[0-9a-z]+$' | head -1)
  [ -n "$wayland_display" ] && { [ -z "${1:-}" ] || [ -e "$1" ]; } && return 0
  kill -0 "$compositor_pid" 2>/dev/null || return 2
  return 1
}
wait_socket() { wait_until 60 socket_ready "${1:-}"; }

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

# Starts the saver; its output goes to saver.out and saver.err. It always runs with --verbose, which says as they
# happen when each output's scene is under way and when it ended.
start_saver() {
  in_session_exec "$scratch/bin/quorvain" --root --verbose "$@" >"$scratch/saver.out" 2>"$scratch/saver.err" &
  saver_pid=$!
  saver_started=$(date +%s%N)
  scene_seen=()
}
# The saver covers the output: its picture differs from the desktop. With a third argument, only with a drawn
# frame (rabbits), not the dark one its surface may show before the scene's first.
shows_saver() {
  shoot "$1" "$scratch/probe.png" 2>/dev/null && [ "$(changed_pixels "$scratch/probe.png" "$2")" -gt 200 ] &&
    { [ -z "${3:-}" ] ||
      [ "$(convert "$scratch/probe.png" -colorspace gray -format '%[fx:int(mean * 100)]' info:)" -ge 10 ]; } &&
    return 0
  kill -0 "$saver_pid" 2>/dev/null || return 2
  return 1
}
# Waits until the output shows the saver's scene, at most 60 s; fails at once when the saver ended.
wait_shown() { wait_until 60 shows_saver "$1" "$2" drawn; }
# How many of the saver's scenes (one per output, all in the saver's one process) are under way now: those it said
# had started less those it said had ended.
scenes_under_way() {
  local started ended
  started=$(grep -c ': under way$' "$scratch/saver.out" 2>/dev/null)
  ended=$(grep -c ': [0-9]* frames, set-up' "$scratch/saver.out" 2>/dev/null)
  echo $((${started:-0} - ${ended:-0}))
}
# Notes when each scene's start was first seen (scene_seen[N]: date +%s%N of the Nth "under way"), for the ages
# below; a start is seen at most a poll later than it happened, so ages are never overstated.
scene_seen=()
note_scenes() {
  local count now
  count=$(grep -c ': under way$' "$scratch/saver.out" 2>/dev/null)
  now=$(date +%s%N)
  while [ "${#scene_seen[@]}" -lt "${count:-0}" ]; do scene_seen+=("$now"); done
}
# Milliseconds since the youngest scene noted was seen starting; empty when none was.
youngest_scene_ms() { [ "${#scene_seen[@]}" -gt 0 ] && elapsed_ms "${scene_seen[-1]}"; }
# Waits until at least N scenes are under way and the youngest has run past the grace period in which input does
# not count (half a second from the saver's start, which comes before any scene's), and a tenth more: input from
# then on must end the saver.
past_grace() {
  local age
  note_scenes
  age=$(youngest_scene_ms)
  [ "$(scenes_under_way)" -ge "${1:-1}" ] && [ -n "$age" ] && [ "$age" -ge 600 ] && return 0
  kill -0 "$saver_pid" 2>/dev/null || return 2
  return 1
}
wait_past_grace() { wait_until 60 past_grace "${1:-1}"; }
# Waits at most `limit` seconds for the saver to end; saver_status is its exit status, or 255 while it runs;
# ended_ms how long after `since` (date +%s%N; default: now) it ended.
saver_status=255
wait_ended() {
  local limit=$1 since=${2:-$(date +%s%N)}
  wait_until "$limit" eval '! kill -0 "$saver_pid" 2>/dev/null' || { saver_status=255; return 1; }
  ended_ms=$((($(date +%s%N) - since) / 1000000))
  wait "$saver_pid"
  saver_status=$?
  saver_pid=0
  return 0
}
# The saver's processes by their path, which is this run's own.
saver_processes() { pgrep -f "^$scratch/bin/quorvain( |\$)"; }
# No process of the saver is left, after at most LIMIT seconds (default 5)
# for a process whose parent nobody waits for here to go; any left is killed.
none_left() {
  wait_until "${2:-5}" eval '[ -z "$(saver_processes)" ]' && return 0
  fail "$1: a quorvain process is left: $(pgrep -a -f "^$scratch/bin/quorvain( |\$)")"
  for p in $(saver_processes); do kill -KILL "$p"; done
}
# SIGTERM ends the saver with status 0 and leaves nothing.
term_ends_it() {
  kill -TERM "$saver_pid"
  if wait_ended 30; then
    echo "$1: SIGTERM ended the saver in $ended_ms ms"
    [ "$saver_status" -eq 0 ] || fail "$1: SIGTERM ended the saver with status $saver_status"
  else
    fail "$1: SIGTERM did not end the saver within 30 s"
    kill -KILL "$saver_pid"
    wait_ended 10
  fi
  none_left "$1: after SIGTERM"
}
elapsed_ms() { echo $((($(date +%s%N) - $1) / 1000000)); }

# Starts `quorvain --idle SECONDS` with the given options; its output goes to saver.out and saver.err.
start_idle_saver() {
  in_session_exec "$scratch/bin/quorvain" --verbose --idle "$@" >"$scratch/saver.out" 2>"$scratch/saver.err" &
  saver_pid=$!
  scene_seen=()
}
# --idle SECONDS shows no saver until SECONDS, less three tenths, after SINCE (date +%s%N; the user's last touch or
# the program's start), however busy the machine: nothing can make it come sooner. Says which event it counted
# from (WHAT) when it does.
no_saver_before() {
  local seconds=$1 since=$2 what=$3
  while [ "$(elapsed_ms "$since")" -lt $((seconds * 1000 - 300)) ]; do
    if [ "$(scenes_under_way)" -gt 0 ]; then
      fail "--idle $seconds showed the saver $(elapsed_ms "$since") ms after $what"
      return 1
    fi
    sleep 0.1
  done
}
