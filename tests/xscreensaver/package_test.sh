#!/usr/bin/env bash
# The Debian packages installed for real, as a user installs them, on a copy-on-write view of this machine (an
# overlay over /, in a mount namespace of the test's own, so the machine itself never changes): dpkg takes both
# packages with the dependencies they declare already met by what is installed, `quorvain --help` runs from PATH,
# the XScreenSaver daemon starts the installed hack by its name alone (`GL: quorvain --root`) and it draws, and
# purging both leaves every file under /usr and /etc as it was before.
#   usage: package_test.sh BUILD_DIR
# Exits 77 (skipped) when not root, when no overlay can be mounted here, or when the daemon or the X tools are
# missing; under CI (CI=true) that is a failure instead.
set -uo pipefail
user=quorvain-package

# Inside the copy-on-write view, as root: the installation, the run and the purge.
if [ "${1:-}" = --inside ]; then
  fail() {
    echo "FAIL: $*"
    exit 1
  }
  snapshot() { find /usr /etc -xdev \( -type f -o -type l \) 2>/dev/null | sort; }
  id "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user" ||
    fail "cannot create the user $user"
  snapshot >/quorvain-package/before.list
  DEBIAN_FRONTEND=noninteractive dpkg -i /quorvain-package/debs/*.deb >/quorvain-package/dpkg.log 2>&1 ||
    fail "dpkg -i: $(tail -5 /quorvain-package/dpkg.log)"
  echo "installed: $(dpkg-query -W -f='${Package} ${Version}, ' quorvain-screensaver quorvain-screensaver-preview)"
  program=$(PATH=/usr/local/bin:/usr/bin:/bin command -v quorvain) || fail "quorvain is not on PATH"
  grep -q -- '--root' <<<"$(env -u DISPLAY "$program" --help 2>&1)" || fail "$program --help does not list --root"
  echo "quorvain --help from PATH ($program)"

  # The daemon, as the user, with the installed hack by name as its only program.
  home=/quorvain-package/home
  mkdir -p "$home" /quorvain-package/tmp
  chmod 1777 /quorvain-package/tmp
  printf 'mode: one\nselected: 0\ntimeout: 0:30:00\nlock: False\nfade: False\nunfade: False\nsplash: False\n%s\n' \
    'grabDesktopImages: True' >"$home/.xscreensaver"
  printf 'programs: GL: quorvain --root \\n\n' >>"$home/.xscreensaver"
  chown -R "$user" "$home"
  exec {ready}<> <(:)
  Xvfb -displayfd "$ready" -screen 0 640x480x24 -nolisten tcp >/quorvain-package/xvfb.log 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null; pkill -u "$user" 2>/dev/null; wait 2>/dev/null' EXIT
  read -r -t 30 -u "$ready" number || fail "Xvfb did not start"
  session=(setpriv --reuid "$user" --regid "$user" --clear-groups env -i HOME="$home" DISPLAY=":$number"
           PATH=/usr/local/bin:/usr/bin:/bin TMPDIR=/quorvain-package/tmp)
  (cd "$home" && exec "${session[@]}" xscreensaver -no-splash >/quorvain-package/daemon.log 2>&1) &
  for _ in $(seq 100); do
    "${session[@]}" xscreensaver-command -time >/dev/null 2>&1 && break
    sleep 0.2
  done
  "${session[@]}" xscreensaver-command -select 1 >/dev/null 2>&1 || fail "the daemon does not answer"
  hack=
  for _ in $(seq 150); do
    hack=$(pgrep -u "$user" -f '(^|/)quorvain --root' | head -1)
    [ -n "$hack" ] && break
    sleep 0.2
  done
  [ -n "$hack" ] || fail "the daemon never started the installed hack: $(tail -5 /quorvain-package/daemon.log)"
  [ "$(readlink "/proc/$hack/exe")" = /usr/libexec/xscreensaver/quorvain ] ||
    fail "the daemon ran $(readlink "/proc/$hack/exe"), not the installed hack"
  # Drawing: the screen gets many colours (rabbits on a floor), not the daemon's black window.
  colours=0
  for _ in $(seq 60); do
    kill -0 "$hack" 2>/dev/null || fail "the installed hack died: $(tail -5 /quorvain-package/daemon.log)"
    colours=$(DISPLAY=:$number import -window root -silent png:- 2>/dev/null | identify -format '%k' - 2>/dev/null)
    [ "${colours:-0}" -ge 50 ] && break
    sleep 0.5
  done
  [ "${colours:-0}" -ge 50 ] || fail "the installed hack shows nothing ($colours colours on the screen)"
  echo "the daemon runs the installed hack $(tr '\0' ' ' </proc/"$hack"/cmdline)and it draws ($colours colours)"
  "${session[@]}" xscreensaver-command -exit >/dev/null 2>&1
  kill "$xvfb" 2>/dev/null
  pkill -u "$user" 2>/dev/null
  wait 2>/dev/null
  trap - EXIT

  DEBIAN_FRONTEND=noninteractive dpkg --purge quorvain-screensaver-preview quorvain-screensaver \
    >/quorvain-package/purge.log 2>&1 || fail "dpkg --purge: $(tail -5 /quorvain-package/purge.log)"
  dpkg-query -W quorvain-screensaver >/dev/null 2>&1 && fail "quorvain-screensaver is still known to dpkg"
  snapshot >/quorvain-package/after.list
  if ! diff /quorvain-package/before.list /quorvain-package/after.list >/quorvain-package/left.diff; then
    fail "the purge left /usr and /etc otherwise than they were: $(head -20 /quorvain-package/left.diff)"
  fi
  echo "purged: /usr and /etc hold the same files as before the installation"
  exit 0
fi

build=$(cd "$1" && pwd)
. "$(dirname "${BASH_SOURCE[0]}")/../unprivileged_user.sh"
[ "$(id -u)" -eq 0 ] || skip "installing the packages for real (on a copy-on-write view of the machine) needs root"
for tool in cpack dpkg unshare chroot setpriv Xvfb xscreensaver xscreensaver-command import identify; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (packages cmake, dpkg, util-linux, xvfb, xscreensaver, imagemagick)"
done
scratch=$(mktemp -d /tmp/quorvain-package-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
(cd "$build" && cpack -G DEB -B "$scratch/package" >"$scratch/cpack.log" 2>&1) ||
  { echo "FAIL: cpack -G DEB: $(tail -5 "$scratch/cpack.log")"; exit 1; }
mkdir -p "$scratch/work/debs"
cp "$scratch"/package/quorvain-screensaver*.deb "$scratch/work/debs/" ||
  { echo "FAIL: cpack made no packages: $(ls "$scratch/package")"; exit 1; }
cp "$0" "$scratch/work/package_test.sh"

# The view: this machine's root file system below, a scratch layer above, the kernel's and the run's own folders
# bound in; the scratch folder with the packages as /quorvain-package.
unshare -m --propagation private bash -c '
  scratch=$1
  mkdir -p "$scratch/layer" && mount -t tmpfs tmpfs "$scratch/layer" &&
    mkdir -p "$scratch/layer/upper" "$scratch/layer/work" "$scratch/view" &&
    mount -t overlay overlay -o "lowerdir=/,upperdir=$scratch/layer/upper,workdir=$scratch/layer/work" \
      "$scratch/view" || exit 3
  for d in proc sys dev dev/pts dev/shm; do mount --bind "/$d" "$scratch/view/$d" || exit 3; done
  mount -t tmpfs tmpfs "$scratch/view/tmp" && mount -t tmpfs tmpfs "$scratch/view/run" || exit 3
  mkdir -p "$scratch/view/quorvain-package" && mount --bind "$scratch/work" "$scratch/view/quorvain-package" || exit 3
  chroot "$scratch/view" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    bash /quorvain-package/package_test.sh --inside
' package "$scratch"
status=$?
[ "$status" -eq 3 ] && skip "no copy-on-write view of the machine can be mounted here (overlay in a mount namespace)"
[ "$status" -eq 0 ] && echo "the packages install, run under the daemon and purge to nothing"
exit "$status"
