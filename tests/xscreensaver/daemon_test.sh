#!/usr/bin/env bash
# The hack under the real XScreenSaver daemon: on a private Xvfb whose root window shows a known picture, the
# daemon (as an unprivileged user: it runs no hacks as root) has `quorvain --root` as its only program. Once
# activated, the hack must stay alive, draw the picture as its floor (the daemon's saved screenshot: a live grab
# would only see the daemon's black window), leave the daemon's window where it is, and end cleanly when the
# daemon deactivates (exit status 0, nothing written into the daemon's log).
#   usage: daemon_test.sh BUILD_DIR
# Exits 77 (skipped) when the daemon or the X tools are missing, or no unprivileged user can be had; under CI
# (CI=true) that is a failure instead.
set -uo pipefail
build=$1
user=quorvain-hack

skip() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL (would skip outside CI): $*"
    exit 1
  fi
  echo "SKIP: $*"
  exit 77
}
for tool in xscreensaver xscreensaver-command Xvfb import convert display; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (packages xscreensaver, xvfb, imagemagick)"
done
[ -x /usr/libexec/xscreensaver/xscreensaver-gfx ] || skip "xscreensaver-gfx is missing"

scratch=$(mktemp -d /tmp/quorvain-daemon-XXXXXX)
chmod 755 "$scratch"
xvfb=0
daemon=0
cleanup() {
  [ "$daemon" -gt 0 ] && kill "$daemon" 2>/dev/null
  [ "$xvfb" -gt 0 ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# Who runs the daemon: ourselves, or as root an unprivileged user made for it.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  if ! id "$user" >/dev/null 2>&1; then
    useradd --system --no-create-home --shell /usr/sbin/nologin "$user" >/dev/null 2>&1 ||
      skip "running as root and cannot create the user $user for the daemon"
  fi
  command -v setpriv >/dev/null || skip "setpriv (util-linux) is missing"
  as_user=(setpriv --reuid "$user" --regid "$user" --clear-groups)
fi
mkdir -p "$scratch/home" "$scratch/hack"
cp "$build/quorvain" "$build/quorvain.glim" "$scratch/hack/"
chmod -R a+rX "$scratch/hack"
[ ${#as_user[@]} -gt 0 ] && chown -R "$user" "$scratch/home"

# The X server, and the picture on its root window: four colours, one to a quarter.
exec {ready}<> <(:)
Xvfb -displayfd "$ready" -screen 0 1024x768x24 -nolisten tcp -noreset >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 30 -u "$ready" number || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=:$number
convert -size 512x384 xc:red -size 512x384 xc:lime +append \
  \( -size 512x384 xc:blue -size 512x384 xc:white +append \) -append "$scratch/quarters.png"
timeout 20 display -window root "$scratch/quarters.png" >/dev/null 2>&1

# The screen sampled on an 8 x 8 grid: how many samples show the colour of their quarter of the picture. Colours
# are judged by which channels dominate, as the floor is lit and filtered.
quarter_matches() {
  import -window root -silent "$scratch/shot.png" 2>/dev/null || { echo 0; return; }
  convert "$scratch/shot.png" -sample '8x8!' txt:- 2>/dev/null | awk -F'[ ,:()]+' '
    /^[0-9]/ {
      x = $1; y = $2; r = $3; g = $4; b = $5
      if (y < 4 && x < 4)       ok = r > 120 && g < r / 2 && b < r / 2
      else if (y < 4)           ok = g > 120 && r < g / 2 && b < g / 2
      else if (x < 4)           ok = b > 120 && r < b / 2 && g < b / 2
      else                      ok = r > 120 && g > 120 && b > 120
      n += ok
    }
    END { print n + 0 }'
}
for _ in $(seq 1 50); do
  [ "$(quarter_matches)" -ge 60 ] && break
  sleep 0.2
done
[ "$(quarter_matches)" -ge 60 ] || { echo "FAIL: the picture did not reach the root window"; exit 1; }

cat >"$scratch/home/.xscreensaver" <<CONFIG
mode: one
selected: 0
timeout: 0:30:00
cycle: 0:30:00
lock: False
fade: False
unfade: False
splash: False
verbose: True
programs: GL: $scratch/hack/quorvain --root \\n
CONFIG
[ ${#as_user[@]} -gt 0 ] && chown "$user" "$scratch/home/.xscreensaver"
run_as_user() {
  "${as_user[@]}" env -i HOME="$scratch/home" DISPLAY="$DISPLAY" PATH=/usr/bin:/bin "$@"
}
(cd "$scratch/home" && exec "${as_user[@]}" env -i HOME="$scratch/home" DISPLAY="$DISPLAY" PATH=/usr/bin:/bin \
  xscreensaver -no-splash >"$scratch/daemon.log" 2>&1) &
daemon=$!
for _ in $(seq 1 100); do
  run_as_user xscreensaver-command -time >/dev/null 2>&1 && break
  sleep 0.2
done
run_as_user xscreensaver-command -activate >/dev/null 2>&1 || { echo "FAIL: the daemon does not answer"; cat "$scratch/daemon.log"; exit 1; }

hack_pid() { pgrep -f "^$scratch/hack/quorvain --root" | head -1; }
pid=
for _ in $(seq 1 150); do
  pid=$(hack_pid)
  [ -n "$pid" ] && break
  sleep 0.2
done
[ -n "$pid" ] || { echo "FAIL: the daemon never started the hack"; tail -20 "$scratch/daemon.log"; exit 1; }
window=$(tr '\0' '\n' </proc/"$pid"/environ | sed -n 's/^XSCREENSAVER_WINDOW=//p')
echo "hack $pid drawing on the daemon's window $window"

# The floor must come to show the picture, with the daemon's window still covering the screen from (0, 0).
best=0
for _ in $(seq 1 120); do
  kill -0 "$pid" 2>/dev/null || { echo "FAIL: the hack died"; tail -20 "$scratch/daemon.log"; exit 1; }
  matches=$(quarter_matches)
  [ "$matches" -gt "$best" ] && best=$matches
  [ "$best" -ge 40 ] && break
  sleep 0.5
done
[ "$best" -ge 40 ] || { echo "FAIL: the floor never showed the picture ($best of 64 samples)"; tail -20 "$scratch/daemon.log"; exit 1; }
echo "the floor shows the picture ($best of 64 samples)"
place=$(xwininfo -id "$window" 2>/dev/null | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x "," y}')
[ "$place" = "0,0" ] || { echo "FAIL: the daemon's window moved to $place"; exit 1; }
sleep 3
kill -0 "$pid" 2>/dev/null || { echo "FAIL: the hack did not stay alive"; tail -20 "$scratch/daemon.log"; exit 1; }

# Deactivation: the daemon ends the hack with SIGTERM; it must end cleanly, and say nothing in the daemon's log
# (the user's session log), as hacks do unless asked.
run_as_user xscreensaver-command -deactivate >/dev/null 2>&1
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && { echo "FAIL: the hack outlived the deactivation"; exit 1; }
sleep 0.5
if grep -q '^quorvain:' "$scratch/daemon.log"; then
  echo "FAIL: the hack wrote into the daemon's log"
  grep '^quorvain:' "$scratch/daemon.log"
  exit 1
fi
if grep -Eq 'quorvain.*(crashed|abnormally|signal|core dumped)' "$scratch/daemon.log"; then
  echo "FAIL: the daemon reports the hack ended badly"
  grep -E 'quorvain' "$scratch/daemon.log"
  exit 1
fi
echo "the hack ran under the daemon and ended cleanly"
