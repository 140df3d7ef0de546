#!/usr/bin/env bash
# The hack under the real xfce4-screensaver, as an Xfce user gets it (Debian 13 has it; Debian 12 does not):
# - its settings dialog (xfce4-screensaver-configure.py, driven by tests/xscreensaver/xfce_dialog.py) shows our
#   settings: the four sliders with their ranges, the background drop-down with its three choices, the picture
#   chooser and the frame-rate box; what a user sets there is what the dialog shows when opened again;
# - the daemon finds the hack through our desktop entry (theme screensavers-quorvain) and runs it with --root and
#   the arguments the dialog wrote, and the hack honours every choice the user made in any sitting, although the
#   dialog writes into that command line only the controls touched in its last sitting: the hack reads the dialog's
#   record (xfconf's channel xfce4-screensaver) when its command line is the one the dialog wrote, so footprints at
#   "None" give none;
# - the floor is the Xfce wallpaper (xfconf's xfce4-desktop), for "Use My Wallpaper" and for "Grab Current Screen"
#   alike, since this daemon leaves no screenshot on its window (docs/readme.htm says so); a picture chosen in the
#   chooser names the folder the floor's pictures come from.
# xfce4-screensaver runs only programs that lie in its known hack folders, so the built hack is put where the
# package puts it, /usr/libexec/xscreensaver, but in a private mount namespace over a scratch folder: the machine's
# own folders are never touched. The dialog, the daemon and the hack run as an unprivileged user in a session bus
# of their own, with a scratch home whose xfconf files hold the settings.
#   usage: [KEEP_SHOTS=DIR] xfce_test.sh BUILD_DIR SOURCE_DIR
# KEEP_SHOTS keeps the screenshots (the dialog, each floor) in DIR, to look at.
# Exits 77 (skipped) when not root, without unshare, or when the daemon, its dialog or the X tools are missing;
# under CI (CI=true) that is a failure instead.
set -uo pipefail
hack_dir=/usr/libexec/xscreensaver
user=quorvain-xfce

# Inside the namespace, as root: the scratch folder over the hack folder, then the session as the user.
if [ "${1:-}" = --namespace ]; then
  scratch=$2
  mount --bind "$scratch/libexec" "$hack_dir" || exit 3
  exec setpriv --reuid "$user" --regid "$user" --clear-groups env -i HOME="$scratch/home" DISPLAY="$DISPLAY" \
    PATH=/usr/bin:/bin XDG_DATA_DIRS="$scratch/data:/usr/share" XDG_CURRENT_DESKTOP=XFCE TMPDIR="$scratch/tmp" \
    NO_AT_BRIDGE=1 dbus-run-session -- bash "$0" --session "$scratch"
fi

# Inside the session bus, as the user: Xfce's settings, the dialog's sittings, the daemon and what its hack does.
if [ "${1:-}" = --session ]; then
  scratch=$2
  cd "$scratch/home" || exit 1
  failures=0
  fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
  }
  stop() {
    echo "FAIL: $*"
    tail -20 "$scratch/home/daemon.log"
    exit 1
  }
  channel=$scratch/home/.config/xfce4/xfconf/xfce-perchannel-xml/xfce4-screensaver.xml
  set_xfconf() { xfconf-query -c "$1" -p "$2" -n -t "$3" -s "$4" "${@:5}" || stop "xfconf-query cannot set $1 $2"; }
  set_xfconf xfce4-desktop /backdrop/screen0/monitorscreen/workspace0/last-image string "$scratch/wallpaper.png"
  set_xfconf xfce4-desktop /backdrop/screen0/monitorscreen/workspace0/image-style int 3
  set_xfconf xfce4-screensaver /saver/mode int 2
  set_xfconf xfce4-screensaver /saver/themes/list string screensavers-quorvain -a
  set_xfconf xfce4-screensaver /lock/enabled bool false

  # One sitting at the dialog: what it shows lands in sitting-N.txt.
  sitting=0
  sit() {
    sitting=$((sitting + 1))
    python3 "$scratch/xfce_dialog.py" quorvain --shot "$scratch/home/dialog-$sitting.png" "$@" \
      >"$scratch/home/sitting-$sitting.txt" 2>"$scratch/home/sitting-$sitting.err" ||
      stop "the dialog's sitting $sitting failed: $(cat "$scratch/home/sitting-$sitting.txt" "$scratch/home/sitting-$sitting.err")"
    grep '^FAIL' "$scratch/home/sitting-$sitting.txt" && stop "the dialog's sitting $sitting"
  }
  shows() {
    grep -qF -- "control $1" "$scratch/home/sitting-$sitting.txt" ||
      fail "sitting $sitting: the dialog does not show '$1': $(grep "control ${1%% *}" "$scratch/home/sitting-$sitting.txt")"
  }
  # The record the dialog keeps, once xfconf has written it to its file.
  record_says() {
    for _ in $(seq 50); do
      grep -q "name=\"$1\" type=\"[a-z]*\" value=\"$2\"" "$channel" 2>/dev/null && return 0
      sleep 0.2
    done
    fail "the dialog's record never said $1 = $2: $(grep -A12 '"quorvain"' "$channel" 2>/dev/null)"
  }
  arguments() { xfconf-query -c xfce4-screensaver -p /screensavers/quorvain/arguments 2>/dev/null; }
  # The settings the hack takes from the command line the dialog wrote, as its verbose report says them.
  hack_settings() {
    # shellcheck disable=SC2046
    "$hack_dir/quorvain" --offscreen --frames 2 --size 64x48 --verbose $(arguments) 2>&1 | grep -m1 'settings:'
  }
  takes() {
    local line
    line=$(hack_settings)
    grep -qF -- "$1" <<<"$line" || fail "after sitting $sitting the hack does not take '$1': $line (arguments: $(arguments))"
  }

  # 1. Our settings as the dialog shows them, set as a user sets them; then shown again when it is opened again.
  sit rabbits=50 background=wallpaper footprints=0
  shows "rabbits slider Maximum Number Of Bunny Rabbits: 30 (10 to 50)"
  shows "rabbitsize slider Bunny Size: 100 (50 to 150)"
  shows "footprints slider Amount of Footprints: 2000 (0 to 10000)"
  shows "delay slider Pause between frames: 20000 (1000 to 100000)"
  shows "background select Background:  [grab=Grab Current Screen, wallpaper=Use My Wallpaper, folder=Load Random Image]"
  shows "file file Path To Load Random Background Images From:"
  shows "showfps checkbox Show frame rate: false"
  record_says footprints 0
  takes "rabbits 50"
  takes "footprints 0"
  takes "background wallpaper"
  sit rabbitsize=120
  shows "rabbits slider Maximum Number Of Bunny Rabbits: 50 (10 to 50)"
  shows "footprints slider Amount of Footprints: 0 (0 to 10000)"
  shows "background select Background: wallpaper"
  record_says rabbitsize 120
  echo "after two sittings the dialog wrote: $(arguments)"
  echo "and the hack takes: $(hack_settings)"
  takes "rabbits 50"
  takes "rabbit size 120"
  takes "footprints 0"
  takes "background wallpaper"

  # 2. The daemon runs the hack from our desktop entry with those arguments; the floor is the Xfce wallpaper.
  xfce4-screensaver >"$scratch/home/daemon.log" 2>&1 &
  daemon=$!
  trap 'kill $daemon 2>/dev/null; wait $daemon 2>/dev/null' EXIT
  for _ in $(seq 100); do
    xfce4-screensaver-command --query >/dev/null 2>&1 && break
    sleep 0.2
  done
  hack=
  activate() {
    xfce4-screensaver-command --activate >/dev/null 2>&1 || stop "the daemon does not answer"
    hack=
    for _ in $(seq 150); do
      hack=$(pgrep -u "$(id -u)" -f "^$hack_dir/quorvain --root" | head -1)
      [ -n "$hack" ] && return 0
      sleep 0.2
    done
    stop "xfce4-screensaver never started the hack"
  }
  deactivate() {
    xfce4-screensaver-command --deactivate >/dev/null 2>&1
    for _ in $(seq 100); do
      kill -0 "$hack" 2>/dev/null || return 0
      sleep 0.1
    done
    stop "the hack outlived the deactivation"
  }
  # Waits for the floor to show the picture ("quarters": the wallpaper, "magenta": the folder's) and for the hack
  # to move on it (a picture alone could be the daemon's); the best number of matching samples in $best, its
  # screenshot in floor-NAME.png.
  floor() {
    local matches changed
    best=0
    for _ in $(seq 120); do
      kill -0 "$hack" 2>/dev/null || stop "the hack died"
      matches=$(bash "$scratch/matches.sh" "$scratch/home" "$1")
      [ "$matches" -gt "$best" ] && best=$matches && cp "$scratch/home/shot.png" "$scratch/home/floor-$2.png"
      [ "$best" -ge 40 ] && break
      sleep 0.5
    done
    [ "$best" -ge 40 ] || return 1
    sleep 3
    matches=$(bash "$scratch/matches.sh" "$scratch/home" "$1")
    changed=$(compare -metric AE -fuzz 10% "$scratch/home/floor-$2.png" "$scratch/home/shot.png" null: 2>&1 |
      awk '{ print int($1) }')
    [ "$matches" -ge 40 ] || { fail "$2: the floor lost its picture ($matches of 64 samples)"; return 0; }
    [ "${changed:-0}" -ge 1000 ] || fail "$2: the picture did not move (${changed:-0} pixels changed in 3 s)"
  }
  activate
  command_line=$(tr '\0' ' ' </proc/"$hack"/cmdline | sed 's/ *$//')
  echo "xfce4-screensaver runs the hack: $command_line"
  want=$(echo "$hack_dir/quorvain --root $(arguments)" | tr -s ' ' | sed 's/ *$//')
  [ "$command_line" = "$want" ] || fail "the daemon's command line is not the desktop entry's and the dialog's: $want"
  floor quarters wallpaper || fail "the floor never showed the Xfce wallpaper ($best of 64 samples)"
  echo "Use My Wallpaper: the floor shows the Xfce wallpaper ($best of 64 samples), and the rabbits move on it"
  deactivate

  # 3. Grab Current Screen: this daemon keeps no screenshot, so the floor is the wallpaper, as the dialog's About
  # page and the read-me say, never the daemon's own black window.
  sit background=grab
  record_says background grab
  takes "background grab"
  activate
  floor quarters grab || fail "Grab Current Screen: the floor is not the Xfce wallpaper ($best of 64 samples)"
  echo "Grab Current Screen: the floor shows the Xfce wallpaper ($best of 64 samples)"
  deactivate

  # 4. A picture chosen in the chooser names the folder the random pictures come from.
  sit background=folder "file=$scratch/pictures/magenta.png"
  record_says background folder
  takes "folder $scratch/pictures"
  activate
  floor magenta folder || fail "Load Random Image: the floor is not the folder's picture ($best of 64 samples)"
  echo "Load Random Image with a picture chosen: the floor shows its folder's picture ($best of 64 samples)"
  deactivate

  if grep -E 'quorvain.*(crashed|abnormally|core dumped)' "$scratch/home/daemon.log"; then
    fail "the daemon reports the hack ended badly"
  fi
  [ "$failures" -eq 0 ]
  exit
fi

build=$1
source_dir=$2
. "$(dirname "${BASH_SOURCE[0]}")/../unprivileged_user.sh"
# A release without the daemon (Debian 12) skips even under CI; one that has it must have it installed there.
if ! command -v xfce4-screensaver >/dev/null && ! apt-cache show xfce4-screensaver >/dev/null 2>&1; then
  echo "SKIP: this release has no xfce4-screensaver (Debian 13 brought it back)"
  exit 77
fi
# Debian 12 has no xfce4-screensaver: there the test has nothing to run, under CI too.
if [ "$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")" = bookworm ]; then
  echo "SKIP: Debian 12 has no xfce4-screensaver"
  exit 77
fi
[ "$(id -u)" -eq 0 ] || skip "needs root for a private mount namespace over $hack_dir"
for tool in unshare setpriv xfce4-screensaver xfce4-screensaver-command xfconf-query dbus-run-session python3 Xvfb \
  import convert compare display; do
  command -v "$tool" >/dev/null ||
    skip "$tool is not installed (packages xfce4-screensaver, xfconf, dbus, python3, xvfb, imagemagick; Debian 13 and later)"
done
[ -f /usr/bin/xfce4-screensaver-configure.py ] || skip "xfce4-screensaver's settings dialog is missing"
python3 -c 'import gi; gi.require_version("Gtk", "3.0"); gi.require_version("Xfconf", "0"); gi.require_version("Libxfce4util", "1.0")' \
  2>/dev/null || skip "the dialog's GObject bindings are missing (python3-gi, gir1.2-gtk-3.0, gir1.2-xfconf-0, gir1.2-libxfce4util-1.0)"
[ -d "$hack_dir" ] || skip "$hack_dir is missing (it comes with the xscreensaver package)"
unshare -m --propagation private true 2>/dev/null || skip "unshare cannot make a mount namespace here"
if ! id "$user" >/dev/null 2>&1; then
  useradd --system --no-create-home --shell /usr/sbin/nologin "$user" >/dev/null 2>&1 ||
    skip "cannot create the user $user for the daemon"
fi

scratch=$(mktemp -d /tmp/quorvain-xfce-XXXXXX)
chmod 755 "$scratch"
xvfb=0
cleanup() {
  [ "$xvfb" -gt 0 ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  if [ -n "${KEEP_SHOTS:-}" ]; then
    mkdir -p "$KEEP_SHOTS" && cp "$scratch"/home/dialog-*.png "$scratch"/home/floor-*.png "$KEEP_SHOTS/" 2>/dev/null
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# The hack where the package puts it, its desktop entry made from the template as the installation makes it, and
# its settings description where the dialog looks for it.
mkdir -p "$scratch/libexec" "$scratch/data/applications/screensavers" "$scratch/data/xscreensaver/config" \
  "$scratch/home" "$scratch/tmp" "$scratch/pictures"
cp "$build/quorvain" "$build/quorvain.glim" "$scratch/libexec/" || { echo "FAIL: build the hack first"; exit 1; }
sed "s|@QUORVAIN_HACK_PATH@|$hack_dir/quorvain|g" "$source_dir/programs/xscreensaver/quorvain.desktop.in" \
  >"$scratch/data/applications/screensavers/quorvain.desktop"
cp "$source_dir/programs/xscreensaver/quorvain.xml" "$scratch/data/xscreensaver/config/"
# The wallpaper: four colours, one to a quarter; the root window shows something else (a grey and green split), so
# only the wallpaper can give the floor these colours. The picture folder holds one magenta picture.
convert -size 512x384 xc:red -size 512x384 xc:lime +append \
  \( -size 512x384 xc:blue -size 512x384 xc:white +append \) -append "$scratch/wallpaper.png"
convert -size 512x768 xc:gray50 -size 512x768 xc:darkgreen +append "$scratch/root.png"
convert -size 64x64 xc:magenta "$scratch/pictures/magenta.png"
# The screen sampled on an 8 x 8 grid: how many samples show the wallpaper's quarter colours, or magenta. The
# screenshot stays in shot.png of the given folder.
cat >"$scratch/matches.sh" <<'MATCHES'
import -window root -silent "$1/shot.png" 2>/dev/null || { echo 0; exit; }
convert "$1/shot.png" -sample '8x8!' txt:- 2>/dev/null | awk -F'[ ,:()]+' -v want="$2" '
  /^[0-9]/ {
    x = $1; y = $2; r = $3; g = $4; b = $5
    if (want == "magenta")     ok = r > 120 && b > 120 && g < r / 2
    else if (y < 4 && x < 4)   ok = r > 120 && g < r / 2 && b < r / 2
    else if (y < 4)            ok = g > 120 && r < g / 2 && b < g / 2
    else if (x < 4)            ok = b > 120 && r < b / 2 && g < b / 2
    else                       ok = r > 120 && g > 120 && b > 120
    n += ok
  }
  END { print n + 0 }'
MATCHES
# The phases inside the namespace and the session run from the scratch copy, which the user can read.
cp "$0" "$scratch/xfce_test.sh"
cp "$(dirname "$0")/xfce_dialog.py" "$scratch/xfce_dialog.py"
chmod -R a+rX "$scratch"
chown -R "$user" "$scratch/home" "$scratch/tmp"

exec {ready}<> <(:)
Xvfb -displayfd "$ready" -screen 0 1024x768x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 30 -u "$ready" number || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=:$number
timeout 20 display -window root "$scratch/root.png" >/dev/null 2>&1

unshare -m --propagation private bash "$scratch/xfce_test.sh" --namespace "$scratch"
status=$?
[ "$status" -eq 3 ] && skip "cannot mount the scratch folder over $hack_dir in the namespace"
[ "$status" -eq 0 ] && echo "the hack ran under xfce4-screensaver from our desktop entry, with what its dialog set"
exit "$status"
