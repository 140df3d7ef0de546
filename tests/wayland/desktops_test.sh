#!/usr/bin/env bash
# The Wayland saver under the compositors of the two big desktops, neither of which lets a client photograph an
# output, with no X display at all:
# - kwin: KWin's virtual backend with two outputs. The saver covers both on the overlay layer, each with the
#   Plasma wallpaper as its floor (PSNR against the wallpaper >= 18 dB; the desktop itself is black there), and
#   SIGTERM ends it cleanly. KWin's binary carries a file capability an unprivileged sandbox refuses, so a copy
#   without it runs (it only starts from a path ending in kwin_wayland), and photographs come from its screenshot
#   service, which needs a session bus and KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1. KWin 6 has that service only
#   with a GPU; without one the floor is read from the saver's own frames (--out, a folder per output). --idle 2,
#   through KWin's idle notification, covers them no sooner than 2 s on.
# - mutter: headless with one virtual monitor and no layer shell. The saver falls back to a fullscreen window on
#   it, drawn at the monitor's size and paced by its frame callbacks (40 frames, however long mutter takes to
#   ask for them); --idle 2, through GNOME's idle monitor, shows it no sooner than 2 s on; SIGTERM ends it cleanly.
# Every step waits (within generous limits) for what it needs, the compositor, its screenshot service, the saver
# on the screen, so that a busy machine makes the test slower, not failed.
#   usage: desktops_test.sh kwin|mutter BUILD_DIR KWIN_SCREENSHOT
# Exits 77 (skipped) when the compositor or its tools are missing or no unprivileged user can be had; under CI
# (CI=true) that is a failure instead.
set -uo pipefail
compositor=$1
build=$2
extra_bins=$3
source "$(dirname "$0")/session.sh"
command -v dbus-run-session >/dev/null || skip "dbus-run-session is not installed (package dbus)"

# Starts the compositor on its own session bus; its own process id is in compositor.pid. The compositor that
# never makes its socket fails the test, one that cannot start here skips it.
start_compositor() {
  in_session_exec dbus-run-session -- sh -c 'echo "$DBUS_SESSION_BUS_ADDRESS" >"$0/bus"; echo $$ >"$0/compositor.pid"; exec "$@"' \
    "$scratch" "$@" >"$scratch/compositor.log" 2>&1 &
  compositor_pid=$!
  wait_socket "$scratch/bus"
  case $? in
    1) cat "$scratch/compositor.log"; fail "$compositor made no socket within 60 s"; exit 1 ;;
    2) cat "$scratch/compositor.log"; skip "$compositor did not start" ;;
  esac
  session_bus=$(cat "$scratch/bus")
}
stop_compositor() {
  [ -s "$scratch/compositor.pid" ] && kill "$(cat "$scratch/compositor.pid")" 2>/dev/null
  end_group "$compositor_pid"
  compositor_pid=0
}

case $compositor in
  kwin)
    command -v kwin_wayland >/dev/null || skip "kwin_wayland is not installed (package kwin-wayland)"
    cp "$(command -v kwin_wayland)" "$scratch/bin/kwin_wayland"
    chmod a+rx "$scratch/bin/kwin_wayland"
    convert -size 800x600 -define gradient:direction=east gradient:'#20c040'-'#f08020' "$scratch/wallpaper.png"
    chmod a+r "$scratch/wallpaper.png"
    printf '[Containments][1]\nlastScreen=0\n\n[Containments][1][Wallpaper][org.kde.image][General]\nImage=file://%s\n' \
      "$scratch/wallpaper.png" >"$scratch/home/.config/plasma-org.kde.plasma.desktop-appletsrc"
    [ ${#as_user[@]} -gt 0 ] && chown -R "$user" "$scratch/home"
    XDG_CURRENT_DESKTOP_FOR_TEST=KDE
    shoot() { in_session "$scratch/bin/kwin_screenshot" "$1" "$2.ppm" 2>"$scratch/screenshot.err" && convert "$2.ppm" "$2"; }
    start_compositor env KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 "$scratch/bin/kwin_wayland" --virtual \
      --output-count 2 --width 800 --height 600 --socket wayland-kwin
    # KWin 6 offers its screenshot service only when it composites with OpenGL, which its virtual backend does only
    # on a GPU's render node; without one (a CI machine, a container) it paints with QPainter. Elsewhere the service
    # answers once KWin has set up its outputs.
    # shotN.png, the picture of output Virtual-N (WHAT says where it came from), has the wallpaper as its floor.
    floor_is_wallpaper() {
      local own
      own=$(psnr "$scratch/shot$1.png" "$scratch/wallpaper.png")
      echo "Virtual-$1: PSNR ${2:-}against the wallpaper $own dB"
      [ "$own" -ge 18 ] || fail "Virtual-$1's floor is not the wallpaper ($own dB)"
    }
    # SIGTERM ends the saver, which says it covered both outputs on the overlay layer.
    ends_covering_both() {
      term_ends_it kwin
      [ "$(grep -c "800x600 on the overlay layer): [0-9]* frames" "$scratch/saver.out")" -eq 2 ] ||
        fail "not both outputs were covered on the overlay layer: $(cat "$scratch/saver.out")"
    }
    kwin_major=$(kwin_wayland --version 2>/dev/null | grep -o '[0-9][0-9]*' | head -1)
    photographs=yes
    if [ "${kwin_major:-5}" -ge 6 ] && ! ls /dev/dri/renderD* >/dev/null 2>&1; then
      photographs=no
    else
      for n in 0 1; do
        if ! wait_until 60 shoot "Virtual-$n" "$scratch/desktop$n.png"; then
          kill -0 "$compositor_pid" 2>/dev/null || { cat "$scratch/compositor.log"; fail "KWin ended"; exit 1; }
          skip "KWin's screenshot service did not answer for Virtual-$n within 60 s: $(cat "$scratch/screenshot.err")"
        fi
      done
    fi
    if [ "$photographs" = no ]; then
      # The floor is read from the frames the saver itself drew on each output.
      echo "KWin's screenshot service does not answer: the saver's own frames stand in for photographs"
      start_saver --verbose --out "$scratch/frames" --every 25
      frames_drawn() {
        [ -s "$scratch/frames/Virtual-0/frame00025.png" ] && [ -s "$scratch/frames/Virtual-1/frame00025.png" ] &&
          return 0
        kill -0 "$saver_pid" 2>/dev/null || return 2
        return 1
      }
      wait_until 120 frames_drawn
      if kill -0 "$saver_pid" 2>/dev/null; then
        for n in 0 1; do
          frame=$scratch/frames/Virtual-$n/frame00025.png
          [ -s "$frame" ] || { fail "no frame of Virtual-$n: $(ls -R "$scratch/frames" 2>&1 | head -5)"; continue; }
          convert "$frame" -alpha off "$scratch/shot$n.png"
          floor_is_wallpaper "$n" "of the saver's frame "
        done
        ends_covering_both
      else
        wait_ended 1
        fail "the saver ended under KWin with status $saver_status: $(cat "$scratch/saver.err")"
      fi
    elif start_saver --verbose &&
      wait_shown Virtual-0 "$scratch/desktop0.png" && wait_shown Virtual-1 "$scratch/desktop1.png"; then
      for n in 0 1; do
        shoot "Virtual-$n" "$scratch/shot$n.png"
        floor_is_wallpaper "$n"
      done
      ends_covering_both
    else
      fail "the saver did not cover both of KWin's outputs within a minute: $(cat "$scratch/saver.err")"
    fi
    # --idle asks KWin's idle notification (ext-idle-notify-v1 here), which counts from the request when no
    # input comes: the saver comes no sooner than the idle seconds asked for, then covers both outputs.
    since=$(date +%s%N)
    start_idle_saver 2
    no_saver_before 2 "$since" "it started"
    if [ "$photographs" = no ]; then
      wait_until 60 eval '[ "$(scenes_under_way)" -gt 0 ]'
    else
      wait_shown Virtual-0 "$scratch/desktop0.png" && wait_shown Virtual-1 "$scratch/desktop1.png"
    fi ||
      fail "--idle 2 did not cover KWin's outputs within a minute: $(cat "$scratch/saver.err")"
    term_ends_it "kwin, --idle 2"
    ;;
  mutter)
    command -v mutter >/dev/null || skip "mutter is not installed"
    # Its idle time can be set back to nought over the bus, as a user's hand would, when it is asked to allow it.
    start_compositor env MUTTER_DEBUG_RESET_IDLETIME=1 mutter --headless --wayland --no-x11 --virtual-monitor 800x600
    # Nothing photographs mutter's monitor from outside; what the saver drew comes from its own report. Told to
    # stop after 40 frames, it ends by itself once mutter has asked for them all (it draws a frame only when
    # mutter's frame callback says the last one was shown), whatever the time that takes.
    start_saver --verbose --frames 40
    if wait_ended 120; then
      line=$(grep "in a fullscreen window" "$scratch/saver.out")
      echo "$line"
      [ "$saver_status" -eq 0 ] || fail "the saver ended under mutter with status $saver_status: $(cat "$scratch/saver.err")"
      [[ $line == *"800x600 in a fullscreen window): 40 frames"* ]] ||
        fail "mutter's monitor was not covered with 40 frames: $(cat "$scratch/saver.out")"
      none_left "after 40 frames"
    else
      fail "the saver did not draw 40 frames on mutter's monitor within 120 s"
      term_ends_it "mutter, 40 frames"
      cat "$scratch/saver.out"
    fi
    # --idle asks GNOME's idle monitor on the session bus here (mutter has no idle protocol): the saver comes no
    # sooner than the idle seconds asked for, counted from the user's last touch, and SIGTERM ends it cleanly.
    since=$(date +%s%N)
    in_session gdbus call --session --dest org.gnome.Mutter.IdleMonitor --object-path /org/gnome/Mutter/IdleMonitor/Core \
      --method org.gnome.Mutter.IdleMonitor.ResetIdletime >/dev/null || fail "mutter's idle time cannot be set back"
    start_idle_saver 2
    no_saver_before 2 "$since" "the user's last touch"
    wait_until 60 eval '[ "$(scenes_under_way)" -gt 0 ]' ||
      fail "--idle 2 did not show the saver on mutter's monitor within a minute: $(cat "$scratch/saver.err")"
    sleep 1
    term_ends_it "mutter, --idle 2"
    ;;
  *)
    echo "usage: desktops_test.sh kwin|mutter BUILD_DIR KWIN_SCREENSHOT"
    exit 2
    ;;
esac
[ -s "$scratch/saver.err" ] && fail "the saver said something on a clean run: $(cat "$scratch/saver.err")"
stop_compositor

[ "$failures" -eq 0 ] && echo "PASS: the Wayland saver under $compositor"
[ "$failures" -eq 0 ]
