#!/usr/bin/env bash
# The hack under the real XScreenSaver daemon: on a private Xvfb whose root window shows a known picture, the
# daemon (as an unprivileged user: it runs no hacks as root) has `quorvain --root` as its only program. Once
# activated, the hack must stay alive, draw the picture as its floor (the daemon's saved screenshot: a live grab
# would only see the daemon's black window) where the user's grabDesktopImages allows it and the picture folder's
# magenta picture where it does not, leave the daemon's window where it is, and end cleanly when the daemon
# deactivates (exit status 0, nothing written into the daemon's log). The settings tool's command line
# (--no-stored-settings) takes the defaults whatever the stored settings say; a hack killed with SIGKILL leaves
# nothing in TMPDIR; fifty activations leave no process, file or growing memory behind; and one screen split into
# two monitors gets two hacks, each with its own part of the desktop. Where ~/.xscreensaver does not say, the
# preference set with xrdb decides: False keeps the desktop off the floor, True lets it on.
# Every step waits (within generous limits) for what it needs, the daemon's answer, the hack, its floor, so that a
# busy machine makes the test slower, not failed.
#   usage: daemon_test.sh BUILD_DIR
# Exits 77 (skipped) when the daemon or the X tools are missing, or no unprivileged user can be had; under CI
# (CI=true) that is a failure instead.
set -uo pipefail
build=$1

. "$(dirname "${BASH_SOURCE[0]}")/../unprivileged_user.sh"
own_process_namespace "$0" "$@"
user=$(test_user quorvain-hack "$build")
for tool in xscreensaver xscreensaver-command Xvfb import convert display; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (packages xscreensaver, xvfb, imagemagick)"
done
[ -x /usr/libexec/xscreensaver/xscreensaver-gfx ] || skip "xscreensaver-gfx is missing"

scratch=$(mktemp -d /tmp/quorvain-daemon-XXXXXX)
chmod 755 "$scratch"
xvfb=0
daemon=0
# Runs however the test ends, also on an interrupt or a termination: the daemon's process group (it and its
# hacks), then the X server.
cleanup() {
  [ "$daemon" -gt 0 ] && { kill -- -"$daemon" 2>/dev/null || kill "$daemon" 2>/dev/null; }
  [ "$xvfb" -gt 0 ] && kill "$xvfb" 2>/dev/null
  wait_until 10 eval '! kill -0 $daemon 2>/dev/null && ! kill -0 $xvfb 2>/dev/null' ||
    kill -KILL -- -"$daemon" "$xvfb" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Who runs the daemon: ourselves, or as root an unprivileged user made for it.
use_unprivileged_user "$user" "the daemon"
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
  convert "$scratch/shot.png" -sample '8x8!' txt:- 2>/dev/null | awk -F'[ ,:()]+' -v want="${1:-quarters}" '
    /^[0-9]/ {
      x = $1; y = $2; r = $3; g = $4; b = $5
      if (want == "magenta")    ok = r > 120 && b > 120 && g < r / 2
      else if (y < 4 && x < 4)  ok = r > 120 && g < r / 2 && b < r / 2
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

# The stored settings (a floor of the default grab, or of the picture folder) and a folder with one magenta picture.
mkdir -p "$scratch/home/.config/quorvain" "$scratch/magenta" "$scratch/tmp"
convert -size 64x64 xc:magenta "BMP3:$scratch/magenta/magenta.bmp"
chmod -R a+rX "$scratch/magenta"
chmod 1777 "$scratch/tmp"
store_background() {
  printf 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Plinthwork\\Quorvain]\n"BGType"=dword:%08x\n"BGPath"="%s/"\n' \
    "$1" "$scratch/magenta" >"$scratch/home/.config/quorvain/registry.reg"
  [ ${#as_user[@]} -gt 0 ] && chown -R "$user" "$scratch/home"
}
# The daemon's preferences: whether hacks may grab the desktop (True, False, or "unset": the file does not say);
# program 1 is the line a person writes by hand, program 2 the one the settings tool writes.
prefer_grab() {
  local grab="grabDesktopImages: $1"
  [ "$1" = unset ] && grab=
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
$grab
programs: \\
  GL: $scratch/hack/quorvain --root \\n\\
  GL: $scratch/hack/quorvain --root --no-stored-settings \\n
CONFIG
  [ ${#as_user[@]} -gt 0 ] && chown -R "$user" "$scratch/home"
}
store_background 0
prefer_grab True

run_as_user() {
  "${as_user[@]}" env -i HOME="$scratch/home" DISPLAY="$DISPLAY" PATH=/usr/bin:/bin TMPDIR="$scratch/tmp" \
    "${pass_run_mark[@]}" "$@"
}
# The daemon leads a process group of its own, which the clean-up ends with its hacks.
(cd "$scratch/home" && exec setsid "${as_user[@]}" env -i HOME="$scratch/home" DISPLAY="$DISPLAY" PATH=/usr/bin:/bin \
  TMPDIR="$scratch/tmp" "${pass_run_mark[@]}" xscreensaver -no-splash >"$scratch/daemon.log" 2>&1) &
daemon=$!
wait_until 60 eval 'run_as_user xscreensaver-command -time >/dev/null 2>&1' ||
  { echo "FAIL: the daemon did not answer within 60 s"; tail -20 "$scratch/daemon.log"; exit 1; }

hack_pids() { pgrep -f "^$scratch/hack/quorvain --root"; }
fail() { echo "FAIL: $*"; tail -20 "$scratch/daemon.log"; exit 1; }

# Starts program $1 of the list; the hacks' process ids in $pids once as many as $2 (default 1) run.
activate() {
  # A daemon busy ending the last hack may miss a command on a loaded machine; it is asked again.
  local tries=0
  until run_as_user xscreensaver-command -select "$1" >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ "$tries" -lt 10 ] || fail "the daemon does not answer"
    sleep 1
  done
  pids=
  wanted=${2:-1}
  wait_until 60 eval 'pids=$(hack_pids | xargs); [ "$(wc -w <<<"$pids")" -ge "$wanted" ]' ||
    fail "the daemon did not start $wanted hack(s) within a minute: '$pids'"
}
# The daemon ends the hacks with SIGTERM; a hack in the middle of its set-up on a busy machine may take a while.
deactivate() {
  local asked=$SECONDS
  run_as_user xscreensaver-command -deactivate >/dev/null 2>&1
  wait_until 60 eval '[ -z "$(hack_pids)" ]' || fail "a hack outlived the deactivation by a minute: $(hack_pids | xargs)"
  [ $((SECONDS - asked)) -lt 5 ] || echo "(the hacks took $((SECONDS - asked)) s to end after the deactivation)"
}
# Waits for the floor to show the desktop's quarters ("quarters") or the folder's picture ("magenta"); the best
# number of matching samples in $best.
await_floor() {
  best=0
  local matches
  for _ in $(seq 1 120); do
    for pid in $pids; do kill -0 "$pid" 2>/dev/null || fail "the hack $pid died"; done
    matches=$(quarter_matches "$1")
    [ "$matches" -gt "$best" ] && best=$matches
    [ "$best" -ge 40 ] && return 0
    sleep 0.5
  done
  return 1
}

# 1. Grabbing allowed, the line written by hand: the floor is the desktop, and the daemon's window stays put.
activate 1
pid=$pids
window=$(tr '\0' '\n' </proc/"$pid"/environ | sed -n 's/^XSCREENSAVER_WINDOW=//p')
echo "hack $pid drawing on the daemon's window $window"
await_floor quarters || fail "the floor never showed the desktop ($best of 64 samples)"
echo "grabDesktopImages True: the floor shows the desktop ($best of 64 samples)"
place=$(xwininfo -id "$window" 2>/dev/null | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x "," y}')
[ "$place" = "0,0" ] || fail "the daemon's window moved to $place"
sleep 3
kill -0 $pid 2>/dev/null || fail "the hack did not stay alive"
# Deactivation: the daemon ends the hack with SIGTERM; it must end cleanly.
deactivate

# 2. Grabbing forbidden: the floor falls back to the picture folder, never the desktop.
prefer_grab False
activate 1
await_floor magenta || fail "the floor never showed the folder's picture ($best of 64 samples)"
[ "$(quarter_matches quarters)" -lt 20 ] || fail "the floor shows the desktop although grabDesktopImages is False"
echo "grabDesktopImages False: the floor shows the folder's picture ($best of 64 samples)"
deactivate

# 3. The settings tool's line: a background left at its default (the grab) is the grab, although the stored
# settings say folder; the line written by hand keeps the stored folder.
prefer_grab True
store_background 2
activate 2
await_floor quarters || fail "the settings tool's line did not take the default background ($best of 64 samples)"
echo "--no-stored-settings: the default background although the stored settings say folder"
deactivate
activate 1
await_floor magenta || fail "the line written by hand did not keep the stored folder ($best of 64 samples)"
deactivate
store_background 0

# 4. Where ~/.xscreensaver does not say, the X server's resources, as the user set them with xrdb, decide over the
# system's defaults: False keeps the desktop off the floor, True lets it on.
prefer_grab unset
for said in False True; do
  printf 'xscreensaver.grabDesktopImages: %s\n' "$said" | xrdb -nocpp -merge || fail "xrdb cannot set the resource"
  activate 1
  if [ "$said" = False ]; then
    await_floor magenta || fail "xrdb's False: the floor never showed the folder's picture ($best of 64 samples)"
    [ "$(quarter_matches quarters)" -lt 20 ] || fail "the floor shows the desktop although xrdb says grabDesktopImages False"
  else
    await_floor quarters || fail "xrdb's True: the floor never showed the desktop ($best of 64 samples)"
  fi
  echo "grabDesktopImages $said set with xrdb: the floor shows the $([ "$said" = False ] && echo "folder's picture" || echo desktop)"
  deactivate
done
xrdb -remove
prefer_grab True

# 5. A hack ended with SIGKILL leaves nothing behind in TMPDIR.
activate 1
sleep 2
kill -KILL $pids
deactivate
[ -z "$(ls -A "$scratch/tmp")" ] || fail "files left in TMPDIR: $(ls -A "$scratch/tmp")"
echo "SIGKILL: nothing left in TMPDIR"

# 6. Fifty activations: no process, no file, no growing memory (the X server's and the daemon's) left behind.
rss() { awk '/^VmRSS/ {print $2}' /proc/"$1"/status 2>/dev/null || echo 0; }
# The daemon user's processes: all of them for the user made for the test, else those a hack could leave.
daemon_uid=$(stat -c %u /proc/"$daemon")
processes() {
  if [ ${#as_user[@]} -gt 0 ]; then
    ps -o comm= -u "$daemon_uid" | sort | tr '\n' ' '
  else
    ps -o comm= -u "$daemon_uid" | grep -E '^(quorvain|gsettings|dbus-|xmessage)' | sort | tr '\n' ' '
  fi
}
activate 1
sleep 1
deactivate
sleep 2
before_x=$(rss "$xvfb")
before_daemon=$(rss "$daemon")
before_processes=$(processes)
for cycle in $(seq 1 50); do
  activate 1
  sleep 0.5
  deactivate
done
sleep 2
after_x=$(rss "$xvfb")
after_daemon=$(rss "$daemon")
after_processes=$(processes)
echo "fifty activations: X server ${before_x} -> ${after_x} kB, daemon ${before_daemon} -> ${after_daemon} kB"
[ "$after_processes" = "$before_processes" ] || fail "processes differ: before '$before_processes', after '$after_processes'"
[ -z "$(ls -A "$scratch/tmp")" ] || fail "files left in TMPDIR: $(ls -A "$scratch/tmp")"
[ $((after_x - before_x)) -lt 20000 ] || fail "the X server grew by $((after_x - before_x)) kB"
[ $((after_daemon - before_daemon)) -lt 10000 ] || fail "the daemon grew by $((after_daemon - before_daemon)) kB"

# 7. Two monitors on one screen: one hack each, each drawing its own half of the desktop.
xrandr --setmonitor left 512/135x768/203+0+0 screen >/dev/null 2>&1 &&
  xrandr --setmonitor right 512/135x768/203+512+0 none >/dev/null 2>&1 || fail "RandR cannot split the screen"
xrandr --listmonitors
sleep 2
activate 1 2
await_floor quarters || fail "two monitors: the halves do not make up the desktop ($best of 64 samples)"
echo "two monitors: hacks $pids, each showing its own half of the desktop ($best of 64 samples)"
deactivate

# The hacks said nothing in the daemon's log (the user's session log), as hacks do unless asked.
if grep -q '^quorvain:' "$scratch/daemon.log"; then
  echo "FAIL: the hack wrote into the daemon's log"
  grep '^quorvain:' "$scratch/daemon.log"
  exit 1
fi
# Only the hack killed on purpose above may have ended by a signal.
if grep -E 'quorvain.*(crashed|abnormally|signal|core dumped)' "$scratch/daemon.log" | grep -v 'signal 9' | grep -q .; then
  echo "FAIL: the daemon reports the hack ended badly"
  grep -E 'quorvain' "$scratch/daemon.log"
  exit 1
fi
echo "the hack ran under the daemon and ended cleanly"
