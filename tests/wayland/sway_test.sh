#!/usr/bin/env bash
# The Wayland saver under a real wlroots compositor: headless sway (as an unprivileged user, with no X display at
# all) with two outputs of different sizes and desktops, the second at scale 2 and turned a quarter. `quorvain
# --root` must cover each output with its own desktop as the floor (PSNR against that output's desktop >= 18 dB,
# against the other's <= 10 dB) and move; an output created while it runs gets a scene; a key from wtype and a
# virtual pointer's motion each end it within a second with no process left (the saver saying which protocol its
# floors came through); with the desktop kept out by the
# stored setting the floor is something else; SIGTERM ends it cleanly; swayidle with a 1 s timeout starts it, and
# --idle starts it again after it ended; the compositor killed under it and a
# compositor that is not there each give exit status 1 and their one line.
#   usage: sway_test.sh BUILD_DIR MOVE_POINTER
# Exits 77 (skipped) when sway or its tools are missing or no unprivileged user can be had; under CI (CI=true)
# that is a failure instead.
set -uo pipefail
build=$1
mover=$2

extra_bins=$mover
source "$(dirname "$0")/session.sh"
for tool in sway swaymsg swaybg grim wtype; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (packages sway, swaybg, grim, wtype)"
done

# The two desktops: a red-to-blue and a yellow-to-green gradient, across each other, so that a floor turned or
# taken from the other output does not pass for its own. The third output, made while the saver runs, is plain.
convert -size 800x600 gradient:'#e02020'-'#2020e0' "$scratch/a.png"
convert -size 320x240 -define gradient:direction=east gradient:'#f0f0a0'-'#106010' "$scratch/b.png"
convert -size 64x64 xc:magenta "$scratch/magenta/magenta.png"
chmod a+r "$scratch"/*.png "$scratch/magenta/magenta.png"
cat >"$scratch/sway.conf" <<EOF
output HEADLESS-1 mode 800x600 bg $scratch/a.png stretch
output HEADLESS-2 mode 640x480 scale 2 transform 90 bg $scratch/b.png stretch
output HEADLESS-3 mode 400x300 bg #c08040 solid_color
EOF
chmod a+r "$scratch/sway.conf"

start_sway() {
  in_session_exec env WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$scratch/sway.conf" >"$scratch/sway.log" 2>&1 &
  compositor_pid=$!
  wait_socket && for _ in $(seq 50); do ls "$run"/sway-ipc.*.sock >/dev/null 2>&1 && break; sleep 0.1; done
  [ -n "$wayland_display" ] || { cat "$scratch/sway.log"; skip "headless sway did not start"; }
  in_session swaymsg create_output >/dev/null || fail "swaymsg create_output"
  sleep 1  # the backgrounds are drawn by swaybg, started by sway
  in_session grim -o HEADLESS-1 "$scratch/desktop1.png" && in_session grim -o HEADLESS-2 "$scratch/desktop2.png" ||
    skip "grim cannot photograph headless sway's outputs"
}

shoot() { in_session grim -o "$1" "$2"; }

start_sway

# --- Each output its own floor; they move; an output made meanwhile gets a scene; a key ends it ----------------
# wtype's keyboard is a new device: it waits (-s 300) until the saver's processes have taken it before it types, as
# a real keyboard is there before the saver starts.
start_saver
if wait_shown HEADLESS-1 "$scratch/desktop1.png" && wait_shown HEADLESS-2 "$scratch/desktop2.png"; then
  for n in 1 2; do in_session grim -o "HEADLESS-$n" "$scratch/shot$n.png"; done
  sleep 1
  for n in 1 2; do in_session grim -o "HEADLESS-$n" "$scratch/later$n.png"; done
  for n in 1 2; do
    other=$((3 - n))
    own=$(psnr "$scratch/shot$n.png" "$scratch/desktop$n.png")
    theirs=$(psnr "$scratch/shot$n.png" "$scratch/desktop$other.png")
    echo "HEADLESS-$n: PSNR against its own desktop $own dB, against the other's $theirs dB"
    [ "$own" -ge 18 ] || fail "HEADLESS-$n's floor is not its own desktop ($own dB)"
    [ "$theirs" -le 10 ] || fail "HEADLESS-$n's floor looks like the other output's desktop ($theirs dB)"
    [ "$(changed_pixels "$scratch/shot$n.png" "$scratch/later$n.png")" -gt 0 ] || fail "HEADLESS-$n does not move"
  done
  [ "$(identify -format '%wx%h' "$scratch/shot2.png")" = 480x640 ] ||
    fail "HEADLESS-2 is not photographed at its turned size (got $(identify -format '%wx%h' "$scratch/shot2.png"))"

  in_session swaymsg create_output >/dev/null
  in_session grim -o HEADLESS-3 "$scratch/desktop3.png" 2>/dev/null
  convert -size 400x300 xc:'#c08040' "$scratch/plain3.png"
  if wait_shown HEADLESS-3 "$scratch/plain3.png"; then
    in_session grim -o HEADLESS-3 "$scratch/shot3.png"
    # A small output may show no rabbit for a moment: a few seconds for something to move.
    moved=no
    for _ in 1 2 3 4; do
      sleep 1
      in_session grim -o HEADLESS-3 "$scratch/later3.png"
      [ "$(changed_pixels "$scratch/shot3.png" "$scratch/later3.png")" -gt 0 ] && { moved=yes; break; }
    done
    [ $moved = yes ] || fail "the new output's scene does not move"
    own=$(psnr "$scratch/shot3.png" "$scratch/plain3.png")
    [ "$own" -ge 18 ] || fail "the new output's floor is not its desktop ($own dB)"
  else
    fail "an output created while the saver runs gets no scene"
  fi

  start=$(date +%s%N)
  in_session wtype -s 300 q
  typed=$(date +%s%N)
  if wait_ended 1; then
    echo "a key ended it $(elapsed_ms "$typed") ms after wtype delivered it (wtype took $(((typed - start) / 1000000)) ms)"
    [ "$saver_status" -eq 0 ] || fail "a key ended the saver with status $saver_status: $(cat "$scratch/saver.err")"
  else
    fail "a key did not end the saver within a second"
    kill "$saver_pid"
    wait_ended 5
  fi
  none_left "after a key"
else
  fail "the saver did not cover both outputs: $(cat "$scratch/saver.err")"
fi
[ -s "$scratch/saver.err" ] && fail "the saver said something on a clean run: $(cat "$scratch/saver.err")"

# --- The pointer's travel ends it --------------------------------------------------------------------------------
# With --verbose the saver says which protocol each output's picture came through: ext-image-copy-capture-v1 where
# sway offers it (1.11 and later), else wlr-screencopy (sway 1.7 of Debian 12, 1.10 of Debian 13).
start_saver --verbose
if wait_shown HEADLESS-1 "$scratch/desktop1.png"; then
  sleep 0.5  # past the grace period
  in_session "$scratch/bin/move_pointer" 10 15 10 || fail "the virtual pointer could not move"
  moved=$(date +%s%N)
  if wait_ended 1; then
    echo "the pointer's motion ended it $(elapsed_ms "$moved") ms after the last step"
    [ "$saver_status" -eq 0 ] || fail "the pointer ended the saver with status $saver_status"
  else
    fail "the pointer's motion did not end the saver within a second"
    kill "$saver_pid"
    wait_ended 5
  fi
  none_left "after the pointer's motion"
  taken=$(grep -o 'picture taken through .*' "$scratch/saver.out" | sort -u)
  echo "each output's ${taken:-picture taken through nothing}"
  [ -n "$taken" ] || fail "the saver did not say how it took the outputs' pictures: $(cat "$scratch/saver.out")"
else
  fail "the saver did not show for the pointer case: $(cat "$scratch/saver.err")"
fi

# --- Idle start: swayidle's command, and --idle on its own, again after the user ended it ------------------------
if command -v swayidle >/dev/null; then
  in_session_exec swayidle timeout 1 "$scratch/bin/quorvain --root" >"$scratch/swayidle.log" 2>&1 &
  idle_pid=$!
  if wait_shown HEADLESS-1 "$scratch/desktop1.png"; then
    # swayidle would start it again after the next idle second: it goes first, then a key ends the saver.
    kill "$idle_pid"
    sleep 0.6  # past the grace period, in which input does not count
    in_session "$scratch/bin/move_pointer" 10 15 10
    sleep 1
  else
    fail "swayidle with a 1 s timeout did not start the saver"
    kill "$idle_pid"
  fi
  wait "$idle_pid" 2>/dev/null
  none_left "after the pointer ended swayidle's saver"
else
  fail "swayidle is not installed"
fi
start_saver_idle() {
  # Two seconds: time to see the desktop come back after the key before the next idle period starts the saver.
  in_session_exec "$scratch/bin/quorvain" --idle 2 >"$scratch/saver.out" 2>"$scratch/saver.err" &
  saver_pid=$!
}
start_saver_idle
if wait_shown HEADLESS-1 "$scratch/desktop1.png"; then
  sleep 0.6
  in_session "$scratch/bin/move_pointer" 10 -15 -10
  sleep 1
  shoot HEADLESS-1 "$scratch/back1.png"
  back=$(psnr "$scratch/back1.png" "$scratch/desktop1.png")
  [ "$back" -ge 40 ] || fail "--idle: the desktop did not come back after the pointer moved ($back dB)"
  kill -0 "$saver_pid" 2>/dev/null || fail "--idle ended with the saver instead of waiting again"
  wait_shown HEADLESS-1 "$scratch/desktop1.png" || fail "--idle did not show the saver again after the next idle period"
  term_ends_it "--idle"
else
  fail "--idle 2 did not show the saver: $(cat "$scratch/saver.err")"
fi

# --- The stored setting keeps the desktop out; SIGTERM ends it -------------------------------------------------
mkdir -p "$scratch/home/.config/quorvain"
echo "grabDesktopImages: False" >"$scratch/home/.config/quorvain/wayland.conf"
[ ${#as_user[@]} -gt 0 ] && chown -R "$user" "$scratch/home/.config/quorvain"
start_saver --no-stored-settings --folder "$scratch/magenta"
if wait_shown HEADLESS-1 "$scratch/desktop1.png"; then
  in_session grim -o HEADLESS-1 "$scratch/private1.png"
  own=$(psnr "$scratch/private1.png" "$scratch/desktop1.png")
  echo "with the desktop kept out: PSNR against the desktop $own dB"
  [ "$own" -lt 14 ] || fail "the desktop is the floor although the stored setting keeps it out ($own dB)"
  term_ends_it "with the desktop kept out"
else
  fail "the saver did not show with the desktop kept out: $(cat "$scratch/saver.err")"
fi
rm -f "$scratch/home/.config/quorvain/wayland.conf"

# --- The compositor killed under it ----------------------------------------------------------------------------
start_saver
if wait_shown HEADLESS-1 "$scratch/desktop1.png"; then
  kill -KILL "$compositor_pid"
  wait "$compositor_pid" 2>/dev/null
  compositor_pid=0
  if wait_ended 5; then
    [ "$saver_status" -eq 1 ] || fail "the compositor's end gave status $saver_status, not 1"
    grep -q "the connection to the Wayland compositor was lost" "$scratch/saver.err" ||
      fail "the compositor's end was not said: $(cat "$scratch/saver.err")"
    [ "$(wc -l <"$scratch/saver.err")" -eq 1 ] || fail "more than one line for the compositor's end: $(cat "$scratch/saver.err")"
  else
    fail "the saver outlived its compositor by 5 s"
    kill "$saver_pid"
    wait_ended 5
  fi
  none_left "after the compositor's end"
else
  fail "the saver did not show before the compositor was killed: $(cat "$scratch/saver.err")"
  stop_sway
fi

# --- No compositor at all ----------------------------------------------------------------------------------------
wayland_display=wayland-nothing
start_saver
wait_ended 5
[ "$saver_status" -eq 1 ] || fail "without a compositor the status is $saver_status, not 1"
grep -q "cannot connect to the Wayland compositor wayland-nothing" "$scratch/saver.err" ||
  fail "without a compositor it says: $(cat "$scratch/saver.err")"

[ "$failures" -eq 0 ] && echo "PASS: the Wayland saver under headless sway"
[ "$failures" -eq 0 ]
