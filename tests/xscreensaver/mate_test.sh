#!/usr/bin/env bash
# The hack under the real mate-screensaver, as a MATE user gets it: the daemon finds it through our desktop entry
# (theme screensavers-quorvain), runs it with --root on its own window and saves no screenshot, so the floor must be
# MATE's wallpaper (org.mate.background picture-filename), here a generated PNG of four coloured quarters.
# mate-screensaver runs only programs that lie in its known hack folders, so the built hack is put where the
# package puts it, /usr/libexec/xscreensaver, but in a private mount namespace over a scratch folder: the machine's
# own folders are never touched. The daemon and the hack run as an unprivileged user in a session bus of their
# own, with a scratch home whose dconf holds the settings.
#   usage: [KEEP_SHOT=shot.png] mate_test.sh BUILD_DIR SOURCE_DIR
# KEEP_SHOT keeps the screenshots, to look at: the first with the wallpaper, and shot-later.png once it moved.
# Every step waits (within generous limits) for what it needs, the daemon's answer, the hack, its floor, so that a
# busy machine makes the test slower, not failed.
# Exits 77 (skipped) when not root, without unshare, or when the daemon or the X tools are missing; under CI
# (CI=true) that is a failure instead.
set -uo pipefail
hack_dir=/usr/libexec/xscreensaver

# Inside the namespace, as root: the scratch folder over the hack folder, then the session as the user.
if [ "${1:-}" = --namespace ]; then
  scratch=$2
  user=$3
  mount --bind "$scratch/libexec" "$hack_dir" || exit 3
  exec setpriv --reuid "$user" --regid "$user" --clear-groups env -i HOME="$scratch/home" DISPLAY="$DISPLAY" \
    PATH=/usr/bin:/bin XDG_DATA_DIRS="$scratch/data:/usr/share" XDG_CURRENT_DESKTOP=MATE TMPDIR="$scratch/tmp" \
    NO_AT_BRIDGE=1 ${QUORVAIN_TEST_RUN:+QUORVAIN_TEST_RUN="$QUORVAIN_TEST_RUN"} \
    dbus-run-session -- bash "$0" --session "$scratch"
fi

# Inside the session bus, as the user: MATE's settings, the daemon, its activation, and the floor it shows.
if [ "${1:-}" = --session ]; then
  scratch=$2
  cd "$scratch/home" || exit 1
  fail() { echo "FAIL: $*"; tail -20 "$scratch/home/daemon.log"; exit 1; }
  gsettings set org.mate.background picture-filename "$scratch/wallpaper.png" &&
    gsettings set org.mate.background picture-options stretched &&
    gsettings set org.mate.screensaver mode single &&
    gsettings set org.mate.screensaver themes "['screensavers-quorvain']" &&
    gsettings set org.mate.screensaver lock-enabled false || fail "gsettings cannot store MATE's settings"
  mate-screensaver --no-daemon >"$scratch/home/daemon.log" 2>&1 &
  daemon=$!
  trap 'kill $daemon 2>/dev/null; wait $daemon 2>/dev/null' EXIT
  for _ in $(seq 1 300); do
    mate-screensaver-command --query >/dev/null 2>&1 && break
    sleep 0.2
  done
  mate-screensaver-command --activate >/dev/null 2>&1 || fail "the daemon did not answer within 60 s"
  hack=
  for _ in $(seq 1 300); do
    hack=$(pgrep -u "$(id -u)" -f "^$hack_dir/quorvain --root" | head -1)
    [ -n "$hack" ] && break
    sleep 0.2
  done
  [ -n "$hack" ] || fail "mate-screensaver did not start the hack within 60 s"
  echo "mate-screensaver runs the hack: $(tr '\0' ' ' </proc/"$hack"/cmdline)"
  best=0
  for _ in $(seq 1 120); do
    kill -0 "$hack" 2>/dev/null || fail "the hack died"
    matches=$(bash "$scratch/matches.sh" "$scratch/home")
    [ "$matches" -gt "$best" ] && best=$matches && cp "$scratch/home/shot.png" "$scratch/home/best.png"
    [ "$best" -ge 40 ] && break
    sleep 0.5
  done
  [ "$best" -ge 40 ] || fail "the floor never showed MATE's wallpaper ($best of 64 samples)"
  echo "the floor shows MATE's wallpaper ($best of 64 samples)"
  # A picture alone could be the daemon's: the hack's floor moves with the camera and gets rabbits.
  moved_from=$SECONDS
  for _ in $(seq 1 60); do
    sleep 0.5
    kill -0 "$hack" 2>/dev/null || fail "the hack did not stay alive"
    matches=$(bash "$scratch/matches.sh" "$scratch/home")
    cp "$scratch/home/shot.png" "$scratch/home/later.png"
    [ "$matches" -ge 40 ] || fail "the floor lost the wallpaper ($matches of 64 samples)"
    changed=$(compare -metric AE -fuzz 10% "$scratch/home/best.png" "$scratch/home/later.png" null: 2>&1 |
      awk '{print int($1)}')
    [ "${changed:-0}" -ge 1000 ] && break
  done
  [ "${changed:-0}" -ge 1000 ] || fail "the picture did not move (${changed:-0} pixels changed in 30 s)"
  echo "the picture moved: $changed pixels changed within $((SECONDS - moved_from + 1)) s"
  mate-screensaver-command --deactivate >/dev/null 2>&1
  for _ in $(seq 1 100); do
    kill -0 "$hack" 2>/dev/null || exit 0
    sleep 0.1
  done
  fail "the hack outlived the deactivation"
fi

build=$1
source_dir=$2
. "$(dirname "${BASH_SOURCE[0]}")/../unprivileged_user.sh"
[ "$(id -u)" -eq 0 ] || skip "needs root for a private mount namespace over $hack_dir"
own_process_namespace "$0" "$@"
user=$(test_user quorvain-hack "$build")
for tool in unshare setpriv mate-screensaver mate-screensaver-command dbus-run-session gsettings Xvfb import convert \
  compare; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (packages mate-screensaver, xvfb, imagemagick)"
done
[ -d "$hack_dir" ] || skip "$hack_dir is missing (it comes with the xscreensaver package)"
unshare -m --propagation private true 2>/dev/null || skip "unshare cannot make a mount namespace here"
if ! id "$user" >/dev/null 2>&1; then
  useradd --system --no-create-home --shell /usr/sbin/nologin "$user" >/dev/null 2>&1 ||
    skip "cannot create the user $user for the daemon"
fi

scratch=$(mktemp -d /tmp/quorvain-mate-XXXXXX)
chmod 755 "$scratch"
xvfb=0
# Runs however the test ends, also on an interrupt or a termination.
cleanup() {
  [ "$xvfb" -gt 0 ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  if [ -n "${KEEP_SHOT:-}" ]; then
    cp "$scratch/home/best.png" "$KEEP_SHOT" 2>/dev/null
    cp "$scratch/home/later.png" "${KEEP_SHOT%.png}-later.png" 2>/dev/null
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The hack where the package puts it, and the desktop entry made from its template as the installation makes it.
mkdir -p "$scratch/libexec" "$scratch/data/applications/screensavers" "$scratch/home" "$scratch/tmp"
cp "$build/quorvain" "$build/quorvain.glim" "$scratch/libexec/" || { echo "FAIL: build the hack first"; exit 1; }
sed "s|@QUORVAIN_HACK_PATH@|$hack_dir/quorvain|g" "$source_dir/programs/xscreensaver/quorvain.desktop.in" \
  >"$scratch/data/applications/screensavers/quorvain.desktop"
# The wallpaper: four colours, one to a quarter. The root window stays as Xvfb leaves it, so only the wallpaper
# can give the floor these colours.
convert -size 512x384 xc:red -size 512x384 xc:lime +append \
  \( -size 512x384 xc:blue -size 512x384 xc:white +append \) -append "$scratch/wallpaper.png"
# The screen sampled on an 8 x 8 grid: how many samples show the colour of their quarter of the wallpaper (judged
# by which channels dominate, as the floor is lit and filtered). The screenshot stays in shot.png of the given
# folder.
cat >"$scratch/matches.sh" <<'MATCHES'
import -window root -silent "$1/shot.png" 2>/dev/null || { echo 0; exit; }
convert "$1/shot.png" -sample '8x8!' txt:- 2>/dev/null | awk -F'[ ,:()]+' '
  /^[0-9]/ {
    x = $1; y = $2; r = $3; g = $4; b = $5
    if (y < 4 && x < 4)  ok = r > 120 && g < r / 2 && b < r / 2
    else if (y < 4)      ok = g > 120 && r < g / 2 && b < g / 2
    else if (x < 4)      ok = b > 120 && r < b / 2 && g < b / 2
    else                 ok = r > 120 && g > 120 && b > 120
    n += ok
  }
  END { print n + 0 }'
MATCHES
# The phases inside the namespace and the session run from the scratch copy, which the user can read.
cp "$0" "$scratch/mate_test.sh"
chmod -R a+rX "$scratch"
chown -R "$user" "$scratch/home" "$scratch/tmp"

exec {ready}<> <(:)
Xvfb -displayfd "$ready" -screen 0 1024x768x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 30 -u "$ready" number || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=:$number

unshare -m --propagation private bash "$scratch/mate_test.sh" --namespace "$scratch" "$user"
status=$?
[ "$status" -eq 3 ] && skip "cannot mount the scratch folder over $hack_dir in the namespace"
[ "$status" -eq 0 ] && echo "the hack ran under mate-screensaver with MATE's wallpaper as its floor"
exit "$status"
