#!/usr/bin/env bash
# The Wayland saver under the compositors of the two big desktops, neither of which lets a client photograph an
# output, with no X display at all:
# - kwin: KWin's virtual backend with two outputs. The saver covers both on the overlay layer, each with the
#   Plasma wallpaper as its floor (PSNR against the wallpaper >= 18 dB; the desktop itself is black there), and
#   SIGTERM ends it cleanly. KWin's binary carries a file capability an unprivileged sandbox refuses, so a copy
#   without it runs (it only starts from a path ending in kwin_wayland), and photographs come from its screenshot
#   service, which needs a session bus and KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1. KWin 6 has that service only
#   with a GPU; without one the floor is read from the saver's own frames (--out, a folder per output).
# - mutter: headless with one virtual monitor and no layer shell. The saver falls back to a fullscreen window on
#   it, drawn at the monitor's size and paced by its frame callbacks, and SIGTERM ends it cleanly.
#   usage: desktops_test.sh kwin|mutter BUILD_DIR KWIN_SCREENSHOT
# Exits 77 (skipped) when the compositor or its tools are missing or no unprivileged user can be had; under CI
# (CI=true) that is a failure instead.
set -uo pipefail
compositor=$1
build=$2
extra_bins=$3
source "$(dirname "$0")/session.sh"
command -v dbus-run-session >/dev/null || skip "dbus-run-session is not installed (package dbus)"

# Starts the compositor on its own session bus; its own process id is in compositor.pid.
start_compositor() {
  in_session_exec dbus-run-session -- sh -c 'echo "$DBUS_SESSION_BUS_ADDRESS" >"$0/bus"; echo $$ >"$0/compositor.pid"; exec "$@"' \
    "$scratch" "$@" >"$scratch/compositor.log" 2>&1 &
  compositor_pid=$!
  wait_socket "$scratch/bus" || { cat "$scratch/compositor.log"; skip "$compositor did not start"; }
  session_bus=$(cat "$scratch/bus")
}
stop_compositor() {
  [ -s "$scratch/compositor.pid" ] && kill "$(cat "$scratch/compositor.pid")" 2>/dev/null
  wait "$compositor_pid" 2>/dev/null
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
    shoot() { in_session "$scratch/bin/kwin_screenshot" "$1" "$2.ppm" && convert "$2.ppm" "$2"; }
    start_compositor env KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 "$scratch/bin/kwin_wayland" --virtual \
      --output-count 2 --width 800 --height 600 --socket wayland-kwin
    sleep 1
    photographs=yes
    for n in 0 1; do
      shoot "Virtual-$n" "$scratch/desktop$n.png" || photographs=no
    done
    if [ "$photographs" = no ]; then
      # KWin 6 offers its screenshot service only when it composites with OpenGL, which its virtual backend does
      # only on a GPU's render node; without one (a CI machine, a container) it paints with QPainter. The floor is
      # then read from the frames the saver itself drew on each output.
      echo "KWin's screenshot service does not answer: the saver's own frames stand in for photographs"
      start_saver --verbose --out "$scratch/frames" --every 25
      for _ in $(seq 60); do
        [ -s "$scratch/frames/Virtual-0/frame00025.png" ] && [ -s "$scratch/frames/Virtual-1/frame00025.png" ] &&
          break
        kill -0 "$saver_pid" 2>/dev/null || break
        sleep 0.5
      done
      if kill -0 "$saver_pid" 2>/dev/null; then
        for n in 0 1; do
          frame=$scratch/frames/Virtual-$n/frame00025.png
          [ -s "$frame" ] || { fail "no frame of Virtual-$n: $(ls -R "$scratch/frames" 2>&1 | head -5)"; continue; }
          convert "$frame" -alpha off "$scratch/shot$n.png"
          own=$(psnr "$scratch/shot$n.png" "$scratch/wallpaper.png")
          echo "Virtual-$n: PSNR of the saver's frame against the wallpaper $own dB"
          [ "$own" -ge 18 ] || fail "Virtual-$n's floor is not the wallpaper ($own dB)"
        done
        term_ends_it kwin
        [ "$(grep -c "800x600 on the overlay layer): [0-9]* frames" "$scratch/saver.out")" -eq 2 ] ||
          fail "not both outputs were covered on the overlay layer: $(cat "$scratch/saver.out")"
      else
        wait_ended 1
        fail "the saver ended under KWin with status $saver_status: $(cat "$scratch/saver.err")"
      fi
    elif start_saver --verbose &&
      wait_shown Virtual-0 "$scratch/desktop0.png" && wait_shown Virtual-1 "$scratch/desktop1.png"; then
      for n in 0 1; do
        shoot "Virtual-$n" "$scratch/shot$n.png"
        own=$(psnr "$scratch/shot$n.png" "$scratch/wallpaper.png")
        echo "Virtual-$n: PSNR against the wallpaper $own dB"
        [ "$own" -ge 18 ] || fail "Virtual-$n's floor is not the wallpaper ($own dB)"
      done
      term_ends_it kwin
      [ "$(grep -c "800x600 on the overlay layer): [0-9]* frames" "$scratch/saver.out")" -eq 2 ] ||
        fail "not both outputs were covered on the overlay layer: $(cat "$scratch/saver.out")"
    else
      fail "the saver did not cover both of KWin's outputs: $(cat "$scratch/saver.err")"
    fi
    ;;
  mutter)
    command -v mutter >/dev/null || skip "mutter is not installed"
    start_compositor mutter --headless --wayland --no-x11 --virtual-monitor 800x600
    start_saver --verbose
    sleep 4
    if kill -0 "$saver_pid" 2>/dev/null; then
      term_ends_it mutter
      line=$(grep "in a fullscreen window" "$scratch/saver.out")
      echo "$line"
      [[ $line == *"800x600 in a fullscreen window"* ]] || fail "mutter's monitor was not covered: $(cat "$scratch/saver.out")"
      frames=$(echo "$line" | sed -n 's/.*): \([0-9]*\) frames.*/\1/p')
      [ "${frames:-0}" -ge 20 ] || fail "only ${frames:-0} frames in 4 s on mutter's monitor"
    else
      wait_ended 1
      fail "the saver ended under mutter with status $saver_status: $(cat "$scratch/saver.err")"
    fi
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
