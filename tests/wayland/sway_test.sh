#!/usr/bin/env bash
# The Wayland saver under a real wlroots compositor: headless sway (as an unprivileged user, with no X display at
# all) with two outputs of different sizes and desktops, the second at scale 2 and turned a quarter, and a keyboard
# and a mouse that are there before the saver starts. `quorvain --root` must cover each output with its own desktop
# as the floor (PSNR against that output's desktop >= 18 dB, against the other's <= 10 dB) and move; an output
# created while it runs gets a scene, and one unplugged (sway 1.8 and later) ends its scene alone; a tremor of the
# mouse leaves it running and a small motion just past it ends it, and so does a click; a key just after the first
# half second ends it and the desktop comes back, with no process left; with the desktop kept out (--no-desktop-
# floor, or the settings file) each output's floor is its wallpaper as sway's own configuration file gives it,
# though the outputs show something else by then; SIGTERM ends it cleanly; swayidle with a 1 s timeout starts it;
# --idle N starts it no sooner than N idle seconds, and again only N seconds after the user ended it; the compositor
# killed under it and a compositor that is not there each give exit status 1 and their one line. With --verbose the
# saver says which protocol each output's picture came through: ext-image-copy-capture-v1 where the compositor
# offers it, else wlr-screencopy.
# Every step waits (within generous limits) for what it needs, the compositor, a drawn desktop, the saver on the
# screen, so that a busy machine makes the test slower, not failed.
#   usage: sway_test.sh BUILD_DIR VIRTUAL_INPUT
# Exits 77 (skipped) when sway or its tools are missing or no unprivileged user can be had; under CI (CI=true)
# that is a failure instead.
set -uo pipefail
build=$1
input_tool=$2

extra_bins=$input_tool
source "$(dirname "$0")/session.sh"
for tool in sway swaymsg swaybg grim; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (packages sway, swaybg, grim)"
done

# The two desktops: a red-to-blue and a yellow-to-green gradient, across each other, so that a floor turned or
# taken from the other output does not pass for its own. The third output, made while the saver runs, is plain.
convert -size 800x600 gradient:'#e02020'-'#2020e0' "$scratch/a.png"
convert -size 320x240 -define gradient:direction=east gradient:'#f0f0a0'-'#106010' "$scratch/b.png"
convert -size 400x300 xc:'#c08040' "$scratch/plain3.png"
convert -size 64x64 xc:magenta "$scratch/magenta/magenta.png"
chmod a+r "$scratch"/*.png "$scratch/magenta/magenta.png"
# sway reads its configuration where a user keeps it, so that the saver finds the same file: a variable, a block
# opened on the next line, and an included file, as sway itself takes them.
mkdir -p "$scratch/home/.config/sway"
cat >"$scratch/home/.config/sway/config" <<EOF
xwayland disable
set \$pictures $scratch
output HEADLESS-1
{
    mode 800x600
    bg \$pictures/a.png stretch
}
include outputs.conf
EOF
cat >"$scratch/home/.config/sway/outputs.conf" <<'EOF'
output HEADLESS-2 mode 640x480 scale 2 transform 90 bg $pictures/b.png stretch
output HEADLESS-3 mode 400x300 bg #c08040 solid_color
EOF
chmod -R a+rX "$scratch/home/.config/sway"

shoot() { in_session grim -o "$1" "$2"; }
# The output shows its desktop: a photograph of it (kept in FILE) close to the picture it was given.
shows_desktop() { shoot "$1" "$3" 2>/dev/null && [ "$(psnr "$3" "$2")" -ge 25 ]; }

in_session_exec env WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  sway >"$scratch/sway.log" 2>&1 &
compositor_pid=$!
wait_socket
case $? in
  1) cat "$scratch/sway.log"; fail "headless sway made no socket within 60 s"; exit 1 ;;
  2) cat "$scratch/sway.log"; skip "headless sway did not start" ;;
esac
wait_until 60 eval 'ls "$run"/sway-ipc.*.sock >/dev/null 2>&1' || { fail "sway made no IPC socket within 60 s"; exit 1; }
in_session swaymsg create_output >/dev/null || fail "swaymsg create_output"
# The backgrounds are drawn by swaybg, which sway starts.
wait_until 60 shows_desktop HEADLESS-1 "$scratch/a.png" "$scratch/desktop1.png" &&
  wait_until 60 shows_desktop HEADLESS-2 "$scratch/b.png" "$scratch/desktop2.png" ||
  { shoot HEADLESS-1 /dev/null || skip "grim cannot photograph headless sway's outputs"
    fail "the outputs did not show their backgrounds within 60 s"; exit 1; }

# The user's keyboard and mouse, the pointer resting inside the first output.
coproc input { in_session_exec "$scratch/bin/virtual_input" 2>"$scratch/input.err"; }
helper_pids+=("$input_PID")
input() {
  local reply
  echo "$*" >&"${input[1]}" && read -r -t 60 reply <&"${input[0]}" && [ "$reply" = done ]
}
read -r -t 60 ready <&"${input[0]}" && [ "$ready" = ready ] ||
  { fail "no virtual keyboard and pointer: $(cat "$scratch/input.err")"; exit 1; }
input home 200 200 || fail "the pointer cannot be placed"

# The output's picture changes within 30 s (the scene moves); FILE is the picture it changes from.
moves() { shoot "$1" "$scratch/later.png" && [ "$(changed_pixels "$2" "$scratch/later.png")" -gt 0 ]; }

# How many outputs the saver covers: three once the third is made, two again where it can be unplugged.
scenes=3
# --- Each output its own floor; they move; an output made meanwhile gets a scene; the mouse's motion ---------
start_saver --verbose
if wait_shown HEADLESS-1 "$scratch/desktop1.png" && wait_shown HEADLESS-2 "$scratch/desktop2.png"; then
  for n in 1 2; do shoot "HEADLESS-$n" "$scratch/shot$n.png"; done
  for n in 1 2; do
    other=$((3 - n))
    own=$(psnr "$scratch/shot$n.png" "$scratch/desktop$n.png")
    theirs=$(psnr "$scratch/shot$n.png" "$scratch/desktop$other.png")
    echo "HEADLESS-$n: PSNR against its own desktop $own dB, against the other's $theirs dB"
    [ "$own" -ge 18 ] || fail "HEADLESS-$n's floor is not its own desktop ($own dB)"
    [ "$theirs" -le 10 ] || fail "HEADLESS-$n's floor looks like the other output's desktop ($theirs dB)"
    wait_until 30 moves "HEADLESS-$n" "$scratch/shot$n.png" || fail "HEADLESS-$n does not move"
  done
  [ "$(identify -format '%wx%h' "$scratch/shot2.png")" = 480x640 ] ||
    fail "HEADLESS-2 is not photographed at its turned size (got $(identify -format '%wx%h' "$scratch/shot2.png"))"

  in_session swaymsg create_output >/dev/null
  if wait_shown HEADLESS-3 "$scratch/plain3.png"; then
    shoot HEADLESS-3 "$scratch/shot3.png"
    # A small output may show no rabbit for a while: time for something to move.
    wait_until 30 moves HEADLESS-3 "$scratch/shot3.png" || fail "the new output's scene does not move"
    own=$(psnr "$scratch/shot3.png" "$scratch/plain3.png")
    echo "HEADLESS-3, made while the saver ran: PSNR against its desktop $own dB"
    [ "$own" -ge 18 ] || fail "the new output's floor is not its desktop ($own dB)"
  else
    fail "an output created while the saver runs gets no scene"
  fi
  # An output unplugged while the saver runs ends its own scene alone (sway 1.8 and later can unplug a headless
  # output; 1.7 cannot).
  if in_session swaymsg output HEADLESS-3 unplug >/dev/null 2>&1; then
    if wait_until 30 eval '[ "$(scenes_under_way)" -eq 2 ]'; then
      scenes=2
      shoot HEADLESS-1 "$scratch/shot1.png"
      kill -0 "$saver_pid" 2>/dev/null || fail "unplugging HEADLESS-3 ended the saver"
      wait_until 30 moves HEADLESS-1 "$scratch/shot1.png" || fail "HEADLESS-1 stopped moving when HEADLESS-3 went"
      echo "HEADLESS-3 unplugged: its scene ended, the other two go on"
    else
      fail "unplugging HEADLESS-3 did not end its scene alone: $(scenes_under_way) under way, $(cat "$scratch/saver.err")"
    fi
  fi

  # A tremor of the hand (5 pixels) is not the user coming back; a motion of 11 pixels is.
  wait_past_grace "$scenes" || fail "the saver's $scenes scenes did not run past the grace period"
  input move 1 3 4
  sleep 1.5
  kill -0 "$saver_pid" 2>/dev/null || fail "a 5-pixel tremor of the mouse ended the saver"
  moved=$(date +%s%N)
  input move 2 5.5 0 || fail "the virtual pointer could not move"
  if wait_ended 30 "$moved"; then
    echo "an 11-pixel motion of the mouse ended it $ended_ms ms after it began"
    [ "$saver_status" -eq 0 ] || fail "the pointer ended the saver with status $saver_status"
  else
    fail "an 11-pixel motion of the mouse did not end the saver within 30 s"
  fi
  none_left "after the pointer's motion"
  taken=$(grep -o 'picture taken through .*' "$scratch/saver.out" | sort -u)
  echo "each output's ${taken:-picture taken through nothing}"
  [ -n "$taken" ] || fail "the saver did not say how it took the outputs' pictures: $(cat "$scratch/saver.out")"
else
  fail "the saver did not cover both outputs within a minute: $(cat "$scratch/saver.err")"
fi
[ -s "$scratch/saver.err" ] && fail "the saver said something on a clean run: $(cat "$scratch/saver.err")"

# --- A key just after the first half second ends it, and the desktop comes back ----------------------------------
back_to_desktop() { shoot HEADLESS-1 "$scratch/back1.png" && [ "$(psnr "$scratch/back1.png" "$scratch/desktop1.png")" -ge 40 ]; }
# The first output as it is, kept in FILE.ppm; the same as a moment ago (nothing changes on it).
still() {
  in_session grim -t ppm -o HEADLESS-1 "$1.ppm" && sleep 0.2 && in_session grim -t ppm -o HEADLESS-1 "$1.again.ppm" &&
    cmp -s "$1.ppm" "$1.again.ppm"
}
# The saver's surface is on the first output, drawn or not yet: its photograph differs at all from the still one
# before (a byte comparison, quick enough for the key to follow soon after).
covers() {
  in_session grim -t ppm -o HEADLESS-1 "$scratch/now.ppm" && ! cmp -s "$scratch/now.ppm" "$scratch/before.ppm" && return 0
  kill -0 "$saver_pid" 2>/dev/null || return 2
  return 1
}
wait_until 30 back_to_desktop && wait_until 30 still "$scratch/before" || fail "the first output did not settle on its desktop"
start_saver
if wait_until 60 covers && wait_past_grace "$scenes"; then
  age=$(youngest_scene_ms)
  typed=$(date +%s%N)
  input key || fail "the virtual keyboard could not type"
  if wait_ended 30 "$typed"; then
    echo "a key $age ms after the last output's saver started ended it $ended_ms ms later"
    [ "$saver_status" -eq 0 ] || fail "a key ended the saver with status $saver_status: $(cat "$scratch/saver.err")"
  else
    fail "a key $age ms after the last output's saver started did not end it within 30 s"
  fi
  none_left "after a key"
  wait_until 30 back_to_desktop ||
    fail "the desktop did not come back after a key ($(psnr "$scratch/back1.png" "$scratch/desktop1.png") dB)"
else
  fail "the saver did not show for the key: $(cat "$scratch/saver.err")"
fi

# --- Idle start: swayidle's command; a click ends it ---------------------------------------------------------------
if command -v swayidle >/dev/null; then
  in_session_exec swayidle timeout 1 "$scratch/bin/quorvain --root" >"$scratch/swayidle.log" 2>&1 &
  idle_pid=$!
  helper_pids+=("$idle_pid")
  # The saver swayidle started: the oldest of its processes, whose children cover the outputs.
  if wait_until 60 eval 'saver_pid=$(pgrep -o -f "^$scratch/bin/quorvain --root")' &&
    wait_shown HEADLESS-1 "$scratch/desktop1.png"; then
    # swayidle would start it again after the next idle second: it goes first, then a click ends the saver.
    kill "$idle_pid"
    wait_past_grace "$scenes"
    clicked=$(date +%s%N)
    input click || fail "the virtual pointer could not click"
    if wait_until 30 eval '[ -z "$(saver_processes)" ]'; then
      echo "a click ended swayidle's saver within $(elapsed_ms "$clicked") ms"
    else
      fail "a click did not end swayidle's saver within 30 s"
    fi
  else
    fail "swayidle with a 1 s timeout did not start the saver"
  fi
  kill "$idle_pid" 2>/dev/null
  saver_pid=0
  none_left "after swayidle's saver"
else
  fail "swayidle is not installed"
fi

# --- --idle N: not before N idle seconds, and again only N seconds after the user ended it -------------------------
idle=3
since=$(date +%s%N)
start_idle_saver "$idle"
no_saver_before "$idle" "$since" "it started"
if wait_shown HEADLESS-1 "$scratch/desktop1.png" && wait_past_grace "$scenes"; then
  moved=$(date +%s%N)
  input move 2 8 8
  wait_until 30 eval '[ "$(scenes_under_way)" -eq 0 ]' || fail "--idle: the mouse did not end the saver within 30 s"
  kill -0 "$saver_pid" 2>/dev/null || fail "--idle ended with the saver instead of waiting again"
  no_saver_before "$idle" "$moved" "the mouse moved to end the last one"
  wait_shown HEADLESS-1 "$scratch/desktop1.png" || fail "--idle did not show the saver again after the next idle period"
  term_ends_it "--idle"
else
  fail "--idle $idle did not show the saver: $(cat "$scratch/saver.err")"
  end_group "$saver_pid"
  saver_pid=0
fi

# --- The desktop kept out: each output's wallpaper from sway's configuration is its floor ------------------------
# The outputs show plain grey by now (a background set while sway runs), so a floor like the configured wallpaper
# (what sway showed from that file, desktop1.png and desktop2.png) comes from reading the file, and one like grey
# would be a photograph of the desktop.
convert -size 64x64 xc:'#808080' "$scratch/grey.png"
chmod a+r "$scratch/grey.png"
for n in 1 2; do in_session swaymsg output "HEADLESS-$n" bg "$scratch/grey.png" stretch >/dev/null; done
for n in 1 2; do
  wait_until 60 shows_desktop "HEADLESS-$n" "$scratch/grey.png" "$scratch/grey$n.png" ||
    fail "HEADLESS-$n did not show the grey background within 60 s"
done
floors_are_wallpapers() {  # CASE: each output's floor is its own wallpaper, not the other's, not the grey desktop
  local n other own theirs shown
  for n in 1 2; do
    other=$((3 - n))
    shoot "HEADLESS-$n" "$scratch/private$n.png"
    own=$(psnr "$scratch/private$n.png" "$scratch/desktop$n.png")
    theirs=$(psnr "$scratch/private$n.png" "$scratch/desktop$other.png")
    shown=$(psnr "$scratch/private$n.png" "$scratch/grey$n.png")
    echo "$1: HEADLESS-$n against its wallpaper $own dB, the other's $theirs dB, the desktop shown $shown dB"
    [ "$own" -ge 18 ] || fail "$1: HEADLESS-$n's floor is not its wallpaper from sway's configuration ($own dB)"
    [ "$theirs" -le 10 ] || fail "$1: HEADLESS-$n's floor looks like the other output's wallpaper ($theirs dB)"
    [ "$shown" -lt 14 ] || fail "$1: HEADLESS-$n's floor is the desktop although it is kept out ($shown dB)"
  done
}
start_saver --no-desktop-floor --no-stored-settings --folder "$scratch/magenta"
if wait_shown HEADLESS-1 "$scratch/grey1.png" && wait_shown HEADLESS-2 "$scratch/grey2.png"; then
  floors_are_wallpapers "--no-desktop-floor"
  term_ends_it "--no-desktop-floor"
else
  fail "the saver did not show with --no-desktop-floor: $(cat "$scratch/saver.err")"
fi

# --- The settings file keeps the desktop out as well; SIGTERM ends it ------------------------------------------
mkdir -p "$scratch/home/.config/quorvain"
echo "grabDesktopImages: False" >"$scratch/home/.config/quorvain/wayland.conf"
[ ${#as_user[@]} -gt 0 ] && chown -R "$user" "$scratch/home/.config/quorvain"
start_saver --no-stored-settings --folder "$scratch/magenta"
if wait_shown HEADLESS-1 "$scratch/grey1.png" && wait_shown HEADLESS-2 "$scratch/grey2.png"; then
  floors_are_wallpapers "the stored setting"
  term_ends_it "with the desktop kept out"
else
  fail "the saver did not show with the desktop kept out: $(cat "$scratch/saver.err")"
fi
rm -f "$scratch/home/.config/quorvain/wayland.conf"
in_session swaymsg output HEADLESS-1 bg "$scratch/a.png" stretch >/dev/null
in_session swaymsg output HEADLESS-2 bg "$scratch/b.png" stretch >/dev/null
wait_until 60 shows_desktop HEADLESS-1 "$scratch/a.png" "$scratch/desktop1.png" ||
  fail "HEADLESS-1 did not show its background again within 60 s"

# --- The compositor killed under it ----------------------------------------------------------------------------
start_saver
if wait_shown HEADLESS-1 "$scratch/desktop1.png"; then
  kill -KILL "$compositor_pid"
  wait "$compositor_pid" 2>/dev/null
  compositor_pid=0
  if wait_ended 30; then
    [ "$saver_status" -eq 1 ] || fail "the compositor's end gave status $saver_status, not 1"
    grep -q "the connection to the Wayland compositor was lost" "$scratch/saver.err" ||
      fail "the compositor's end was not said: $(cat "$scratch/saver.err")"
    [ "$(wc -l <"$scratch/saver.err")" -eq 1 ] || fail "more than one line for the compositor's end: $(cat "$scratch/saver.err")"
  else
    fail "the saver outlived its compositor by 30 s"
  fi
  none_left "after the compositor's end"
else
  fail "the saver did not show before the compositor was killed: $(cat "$scratch/saver.err")"
fi

# --- No compositor at all ----------------------------------------------------------------------------------------
wayland_display=wayland-nothing
start_saver
wait_ended 30
[ "$saver_status" -eq 1 ] || fail "without a compositor the status is $saver_status, not 1"
grep -q "cannot connect to the Wayland compositor wayland-nothing" "$scratch/saver.err" ||
  fail "without a compositor it says: $(cat "$scratch/saver.err")"

[ "$failures" -eq 0 ] && echo "PASS: the Wayland saver under headless sway"
[ "$failures" -eq 0 ]
