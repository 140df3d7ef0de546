#!/usr/bin/env bash
# The session lock under a real compositor that has ext-session-lock-v1 (sway 1.8 and later, labwc), headless,
# as an unprivileged user whose password the test sets, through the PAM service the package installs:
# - `quorvain --lock` shows its scene on every output, not the desktop; a wrong password typed on a virtual
#   keyboard keeps the session locked; the right one unlocks it (status 0, the desktop back); the password is in
#   no argument, environment or log, and the lock cannot be read or dumped by the user's other programs;
# - an output made while locked gets a scene of its own (sway, which can make one);
# - SIGKILL of the locker leaves the session locked;
# - `quorvain --root --lock-after 2`: the saver's scene goes on as the lock, and the password unlocks it;
# - under sway, the README's swayidle line (-w, --lock-after, --detach): the daemon is not held up, the saver
#   becomes the lock, a wrong password keeps it, the right one unlocks;
# - a saver started while another client holds the lock ends by itself and draws nothing, and none is left.
# Where the compositor lacks the protocol (Debian 12's sway 1.7) it says so and skips, even under CI.
#   usage: lock_test.sh BUILD_DIR sway|labwc
# Pictures of the lock are kept in QUORVAIN_LOCK_SHOTS when that names a folder.
set -uo pipefail
build=$1
compositor=${2:-sway}

source "$(dirname "$0")/session.sh"
if ! command -v "$compositor" >/dev/null && [ "$compositor" = labwc ] &&
  [ "$(. /etc/os-release && echo "${VERSION_CODENAME:-}")" = bookworm ]; then
  echo "SKIP: Debian 12 has no labwc"
  exit 77
fi
for tool in "$compositor" grim wtype chpasswd; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (packages $compositor, grim, wtype, passwd)"
done
[ ${#as_user[@]} -gt 0 ] || skip "needs root, to give the test's user a password"

# The user's password: new on every run, with a letter a US keyboard types only through its keymap's Unicode.
password="r$(head -c 6 /dev/urandom | od -An -tx1 | tr -d ' \n')Q"
echo "$user:$password" | chpasswd || skip "cannot set the password of $user"
pam_installed=
if [ ! -e /etc/pam.d/quorvain ]; then
  cp "$(dirname "$0")/../../programs/lock/quorvain.pam" /etc/pam.d/quorvain && pam_installed=1
fi
lock_cleanup() {
  usermod --lock "$user" >/dev/null 2>&1
  [ -n "$pam_installed" ] && rm -f /etc/pam.d/quorvain
  cleanup
}
trap lock_cleanup EXIT

convert -size 800x600 gradient:'#e02020'-'#2020e0' "$scratch/a.png"
chmod a+r "$scratch/a.png"
case $compositor in
  sway)
    cat >"$scratch/config" <<EOF
output HEADLESS-1 mode 800x600 bg $scratch/a.png stretch
output HEADLESS-2 mode 640x480 bg $scratch/a.png stretch
EOF
    start_compositor() {
      in_session_exec env WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        sway -c "$scratch/config" >"$scratch/compositor.log" 2>&1 &
      compositor_pid=$!
      wait_socket && for _ in $(seq 50); do ls "$run"/sway-ipc.*.sock >/dev/null 2>&1 && break; sleep 0.1; done
      in_session swaymsg create_output >/dev/null
    }
    outputs=(HEADLESS-1 HEADLESS-2)
    ;;
  labwc)
    mkdir -p "$scratch/labwc"
    echo "swaybg -i $scratch/a.png -m stretch >/dev/null 2>&1 &" >"$scratch/labwc/autostart"
    chmod -R a+rX "$scratch/labwc"
    start_compositor() {
      in_session_exec env WLR_BACKENDS=headless WLR_HEADLESS_OUTPUTS=2 WLR_LIBINPUT_NO_DEVICES=1 \
        WLR_RENDERER=pixman labwc -C "$scratch/labwc" >"$scratch/compositor.log" 2>&1 &
      compositor_pid=$!
      wait_socket
    }
    outputs=(HEADLESS-1 HEADLESS-2)
    ;;
  *) echo "usage: lock_test.sh BUILD_DIR sway|labwc"; exit 2 ;;
esac
shoot() { in_session grim -o "$1" "$2"; }
keep_shot() { [ -d "${QUORVAIN_LOCK_SHOTS:-}" ] && cp "$1" "$QUORVAIN_LOCK_SHOTS/$compositor-$2.png"; true; }

start_compositor
[ -n "$wayland_display" ] || { cat "$scratch/compositor.log"; skip "headless $compositor did not start"; }
sleep 1
for o in "${outputs[@]}"; do
  shoot "$o" "$scratch/desktop-$o.png" || skip "grim cannot photograph $compositor's output $o"
done

start_lock() {
  in_session_exec "$scratch/bin/quorvain" "$@" --verbose >"$scratch/saver.out" 2>"$scratch/saver.err" &
  saver_pid=$!
}
# Waits until every output shows something that is neither its desktop nor one flat colour (the compositor's
# own locked screen): the scene.
locked_scene_shown() {
  local o
  for _ in $(seq 60); do
    local all=1
    for o in "$@"; do
      shoot "$o" "$scratch/probe.png" 2>/dev/null || { all=; break; }
      [ "$(changed_pixels "$scratch/probe.png" "$scratch/desktop-$o.png")" -gt 2000 ] &&
        [ "$(convert "$scratch/probe.png" -format '%k' info:)" -gt 200 ] || { all=; break; }
    done
    [ -n "$all" ] && return 0
    sleep 0.5
  done
  return 1
}
desktop_back() {
  for _ in $(seq 40); do
    shoot "${outputs[0]}" "$scratch/probe.png" && [ "$(psnr "$scratch/probe.png" "$scratch/desktop-${outputs[0]}.png")" -ge 30 ] &&
      return 0
    sleep 0.25
  done
  return 1
}
type_password() {
  in_session wtype -s 200 "$1" -k Return
}

# --- Without the protocol there is nothing to test ----------------------------------------------------------
start_lock --lock
sleep 2
if ! kill -0 "$saver_pid" 2>/dev/null && grep -q "no ext-session-lock-v1" "$scratch/saver.err"; then
  wait_ended 1
  [ "$saver_status" -ne 0 ] || fail "the lock that could not lock ended with status 0"
  [ "$(wc -l <"$scratch/saver.err")" -eq 1 ] || fail "more than one line: $(cat "$scratch/saver.err")"
  echo "SKIP: $compositor $($compositor --version 2>/dev/null | head -1) has no ext-session-lock-v1: $(cat "$scratch/saver.err")"
  exit 77
fi

# --- A wrong password keeps it locked, the right one unlocks ------------------------------------------------
if locked_scene_shown "${outputs[@]}"; then
  keep_shot "$scratch/probe.png" scene
  pid=$saver_pid
  type_password "wrong$password"
  sleep 4
  kill -0 "$pid" 2>/dev/null || fail "a wrong password ended the lock: $(cat "$scratch/saver.err")"
  shoot "${outputs[0]}" "$scratch/wrong.png"
  keep_shot "$scratch/wrong.png" wrong
  [ "$(changed_pixels "$scratch/wrong.png" "$scratch/desktop-${outputs[0]}.png")" -gt 2000 ] ||
    fail "after a wrong password the output shows the desktop"
  # What the user's other programs could read of the lock, and what was written.
  for p in $(pgrep -f "$scratch/bin/quorvain"); do
    tr '\0' '\n' </proc/$p/cmdline | grep -qF "$password" && fail "the password is in process $p's arguments"
    tr '\0' '\n' </proc/$p/environ | grep -qF "$password" && fail "the password is in process $p's environment"
    in_session cat /proc/$p/environ >/dev/null 2>&1 && fail "the user's programs can read the lock's process $p"
    grep -q "^Max core file size *0 *0" /proc/$p/limits || fail "process $p may dump core"
  done
  type_password "$password"
  if wait_ended 15; then
    [ "$saver_status" -eq 0 ] || fail "the right password ended the lock with status $saver_status"
    desktop_back || fail "the desktop did not come back after the right password"
  else
    fail "the right password did not unlock within 15 s: $(cat "$scratch/saver.err" "$scratch/saver.out")"
    kill -KILL "$saver_pid"
  fi
  grep -qF "$password" "$scratch/saver.out" "$scratch/saver.err" "$scratch/compositor.log" &&
    fail "the password is in a log"
  grep -q "on the lock surface): [0-9]* frames" "$scratch/saver.out" ||
    fail "no scene reported on a lock surface: $(cat "$scratch/saver.out")"
else
  fail "the lock's scene did not show on every output: $(cat "$scratch/saver.err")"
  kill -KILL "$saver_pid"
  wait_ended 5
fi

# --- An output made while locked gets its scene; SIGKILL leaves the session locked ---------------------------
start_lock --lock
if locked_scene_shown "${outputs[0]}"; then
  if [ "$compositor" = sway ]; then
    in_session swaymsg create_output >/dev/null
    new=$(in_session swaymsg -t get_outputs -r | grep -o '"name": "HEADLESS-[0-9]*"' | tail -1 | cut -d'"' -f4)
    shoot "$new" "$scratch/desktop-$new.png" 2>/dev/null || convert -size 8x8 xc:black "$scratch/desktop-$new.png"
    locked_scene_shown "$new" || fail "the output $new made while locked shows no scene"
    keep_shot "$scratch/probe.png" hotplugged
  fi
  kill -KILL "$saver_pid"
  wait_ended 5
  sleep 1
  shoot "${outputs[0]}" "$scratch/killed.png"
  keep_shot "$scratch/killed.png" killed
  [ "$(changed_pixels "$scratch/killed.png" "$scratch/desktop-${outputs[0]}.png")" -gt 2000 ] ||
    fail "the desktop shows after the locker was killed"
else
  fail "the second lock did not show"
fi
# The session stays locked until the compositor starts again.
kill "$compositor_pid"
wait "$compositor_pid" 2>/dev/null
compositor_pid=0
start_compositor
sleep 1

# --- The saver becomes the lock, its scene going on ------------------------------------------------------------
start_lock --root --lock-after 2
sleep 5
if locked_scene_shown "${outputs[0]}"; then
  type_password "$password"
  if wait_ended 15; then
    [ "$saver_status" -eq 0 ] || fail "--lock-after: the password ended the lock with status $saver_status"
    lines=$(grep -c "on the lock surface): [0-9]* frames, set-up" "$scratch/saver.out")
    [ "$lines" -ge 1 ] || fail "--lock-after: the scenes did not go on on lock surfaces: $(cat "$scratch/saver.out")"
  else
    fail "--lock-after: the password did not unlock"
    kill -KILL "$saver_pid"
  fi
else
  fail "--lock-after: no lock shown: $(cat "$scratch/saver.err")"
  kill -KILL "$saver_pid"
  wait_ended 5
fi

# --- The README's line for swayidle: -w, the saver turning into the lock, detached so the daemon goes on ----------
if [ "$compositor" = sway ] && command -v swayidle >/dev/null; then
  in_session_exec swayidle -w timeout 1 "$scratch/bin/quorvain --root --lock-after 2 --detach" \
    >"$scratch/swayidle.log" 2>&1 &
  idle_pid=$!
  helper_pids+=("$idle_pid")
  detached() { pgrep -f "^$scratch/bin/quorvain --root --lock-after" >/dev/null; }
  if locked_scene_shown "${outputs[0]}" && sleep 3; then
    # The command gave swayidle back its turn: nothing of it is still its child.
    wait_until 10 eval '[ -z "$(pgrep -P "$idle_pid")" ]' || fail "swayidle -w: the detached saver still holds up the daemon"
    # A saver would end on any key; the lock stays over a wrong password.
    type_password "wrong$password"
    sleep 5  # PAM's delay after a failure
    detached || fail "swayidle -w: a wrong password ended what should have been the lock by then"
    shoot "${outputs[0]}" "$scratch/idle-wrong.png"
    keep_shot "$scratch/idle-wrong.png" swayidle-wrong
    [ "$(changed_pixels "$scratch/idle-wrong.png" "$scratch/desktop-${outputs[0]}.png")" -gt 2000 ] ||
      fail "swayidle -w: after a wrong password the desktop shows"
    type_password "$password"
    if wait_until 15 eval '! detached'; then
      desktop_back || fail "swayidle -w: the desktop did not come back after the password"
    else
      shoot "${outputs[0]}" "$scratch/idle-right.png"
      keep_shot "$scratch/idle-right.png" swayidle-right
      fail "swayidle -w: the password did not unlock within 15 s"
    fi
  else
    fail "swayidle -w timeout 1 'quorvain --root --lock-after 2 --detach' showed nothing: $(cat "$scratch/swayidle.log")"
  fi
  end_group "$idle_pid"
  for p in $(pgrep -f "^$scratch/bin/quorvain --root --lock-after"); do kill -KILL "$p"; done
fi

# --- A saver started under another client's lock ends by itself ------------------------------------------------
start_lock --lock
lock_pid=$saver_pid
if locked_scene_shown "${outputs[0]}"; then
  shoot "${outputs[0]}" "$scratch/before.png"
  start_lock --root
  if wait_ended 10; then
    [ "$saver_status" -eq 0 ] || fail "the saver under the lock ended with status $saver_status"
  else
    fail "a saver started under the lock did not end by itself within 10 s"
    kill -KILL "$saver_pid"
  fi
  saver_pid=$lock_pid
  type_password "$password"
  wait_ended 15 || { fail "the lock did not end"; kill -KILL "$saver_pid"; }
  desktop_back || fail "after unlocking, something other than the desktop shows (a saver left behind?)"
  none_left "after unlocking"
else
  fail "the lock did not show for the saver case"
  kill -KILL "$saver_pid"
fi

[ "$failures" -eq 0 ] || exit 1
echo "PASS: the lock under $compositor"
