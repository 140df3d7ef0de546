#!/usr/bin/env bash
# The Debian packages this project needs, in lists by purpose and by Debian release, and the functions that install
# the missing ones. Sourced by scripts/run.sh (RUN_DEPS), scripts/test.sh (all of them) and scripts/release_root.sh
# (what a root of the other release needs to run the Linux suite).

# The releases the project builds and tests on, oldest first: Debian 12 and Debian 13.
QUORVAIN_RELEASES=(bookworm trixie)
release_number() {
  case $1 in
    bookworm) echo 12 ;;
    trixie) echo 13 ;;
    *) echo "?" ;;
  esac
}
# The release whose names the lists give: QUORVAIN_DEPS_RELEASE when set (the lists of another release's root),
# else this machine's.
deps_release=${QUORVAIN_DEPS_RELEASE:-$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")}
# Where a name differs between the releases: Debian 13 renamed the libraries whose time values grew to 64 bits
# (the t64 transition), among them the dialog's toolkit.
case $deps_release in
  bookworm) gtk_runtime=libgtk-3-0 ;;
  *) gtk_runtime=libgtk-3-0t64 ;;
esac

# What building and running needs (scripts/run.sh, the run preset): a compiler, make and CMake, the headers and
# libraries the module and the host link (GLU brings OpenGL's headers), and the OpenGL libraries the host loads
# when it runs: libGL with Mesa's drivers for a window, OSMesa for frames drawn without a display.
RUN_DEPS=(
  g++ make cmake pkg-config
  libglu1-mesa-dev libx11-dev libxrandr-dev libstb-dev libjpeg-dev libwebp-dev
  libgl1 libglx-mesa0 libosmesa6
  # the Wayland saver: the client and EGL libraries and their headers, the protocol descriptions and the scanner
  # that turns them into code
  libwayland-dev libwayland-bin libegl-dev libegl1 libegl-mesa0 wayland-protocols plasma-wayland-protocols
  # and GNOME's idle monitor, asked over D-Bus with GIO
  libglib2.0-dev
  # the session lock: PAM, typing through the compositor's keymap, the prompt's text with Cairo and Pango, and a
  # font for it
  libpam0g-dev libxkbcommon-dev libcairo2-dev libpango1.0-dev fonts-dejavu-core
)

# What the Linux suite needs besides (the native preset's build and CTest, on this machine and in the other
# release's root): the test and benchmark frameworks and the offscreen renderer's headers (the native preset looks
# for them and stops when one is missing), X servers and tools, the settings dialog's toolkit, the screensaver
# daemon, Debian's package checkers (devscripts for hardening-check), and the Wayland compositors and tools the
# Wayland saver's tests run it under.
TEST_DEPS=(
  build-essential libgl1-mesa-dev libosmesa6-dev libgtest-dev libbenchmark-dev
  git file xvfb x11-utils x11-xserver-utils x11-apps xdotool imagemagick
  "$gtk_runtime" libgtk-3-dev
  xscreensaver xscreensaver-gl libxml2-utils
  lintian desktop-file-utils mandoc devscripts
  sway swaybg grim wtype swayidle kwin-wayland mutter dbus
)
# Test packages installed without what they recommend: MATE's screensaver would bring much of the MATE desktop.
# Debian 13 has Xfce's screensaver again; its settings dialog is a Python program, whose GObject bindings and
# typelibs are only recommended. labwc, the second compositor the session lock is tested under, is in Debian 13 and
# later only.
TEST_DEPS_NO_RECOMMENDS=(mate-screensaver)
case $deps_release in
  bookworm) ;;
  *) TEST_DEPS+=(labwc) ;;
esac
case $deps_release in
  bookworm) ;;
  *) TEST_DEPS_NO_RECOMMENDS+=(xfce4-screensaver python3-gi gir1.2-gtk-3.0 gir1.2-libxfce4util-1.0 gir1.2-xfconf-0
                               xfconf) ;;
esac

# The sanitizers' and fuzzers' compiler: clang with its run-time libraries, in the release's default version.
SANITIZE_DEPS=(clang libclang-rt-dev)

# The Windows part (scripts/test_windows.sh), which runs on this machine's release alone: the Windows toolchain,
# wine, NSIS, and 32-bit wine with Mesa's OpenGL for the shipped i686 files (needs the i386 architecture, added on
# the way).
WINDOWS_DEPS=(
  mingw-w64 g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64 wine64 nsis
  wine32:i386 libgl1:i386 libglx-mesa0:i386 libgl1-mesa-dri:i386
)
# qemu's i386 user-mode emulator, which runs that wine where the kernel has no 32-bit support, in a version that
# keeps the emulated program's pages in a tree (9.1 and later). Debian 12's own 7.2 walks them page by page on
# every mapping a program makes, so each 32-bit wine program took a minute to start under it (a second under
# 10.0) and a prefix five minutes to make (half a minute). On Debian 12 it comes from bookworm-backports; Debian
# 13 has 10.0 itself.
WINDOWS_DEPS_NEWER=("qemu-user 1:9.1")

# Making the other release's root (scripts/release_root.sh).
RELEASE_ROOT_DEPS=(debootstrap debian-archive-keyring util-linux iproute2)

# Installs each package of the given list ("NAME MINIMUM-VERSION" each) that is missing or older, from the release
# itself when it has a new enough one, else from its backports (added to apt's sources once, for bookworm). As root
# it runs apt-get; otherwise it prints the command to run and fails.
install_newer() {
  local entry name least have codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  for entry in "$@"; do
    name=${entry%% *}
    least=${entry#* }
    have=$(dpkg-query -W -f='${Status} ${Version}' "$name" 2>/dev/null | sed -n 's/^install ok installed //p')
    [ -n "$have" ] && dpkg --compare-versions "$have" ge "$least" && continue
    local from=()
    [ "$codename" = bookworm ] && from=(-t bookworm-backports)
    if [ "$(id -u)" -ne 0 ]; then
      echo "$name older than $least or missing. Run as root:"
      [ ${#from[@]} -gt 0 ] &&
        echo "  echo 'deb http://deb.debian.org/debian bookworm-backports main' >/etc/apt/sources.list.d/bookworm-backports.list"
      echo "  apt-get update && apt-get install -y ${from[*]:+${from[*]} }$name"
      return 1
    fi
    echo "Installing: $name (at least $least${from[*]:+, from bookworm-backports})"
    if [ ${#from[@]} -gt 0 ] && ! grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
      echo 'deb http://deb.debian.org/debian bookworm-backports main' >/etc/apt/sources.list.d/bookworm-backports.list
    fi
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${from[@]}" "$name" >/dev/null ||
      return 1
  done
}

# Installs the packages of the given list that are missing; a first argument --no-install-recommends leaves out
# what they only recommend (the run list needs none of it: gnupg, the C library's tools and their picture codecs,
# manual pages). As root it runs apt-get; otherwise it prints the command to run and fails.
install_missing() {
  local flags=()
  if [ "${1:-}" = --no-install-recommends ]; then
    flags+=("$1")
    shift
  fi
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    # Packages of another architecture (name:i386) need it added before the package lists are read.
    for p in "${missing[@]}"; do
      case $p in
        *:*) dpkg --print-foreign-architectures | grep -qx "${p#*:}" || dpkg --add-architecture "${p#*:}" ;;
      esac
    done
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${flags[@]}" "${missing[@]}" >/dev/null
  else
    echo "Missing packages. Run as root:"
    case " ${missing[*]}" in *:i386*) echo "  dpkg --add-architecture i386 && apt-get update" ;; esac
    echo "  apt-get install -y ${flags[*]:+${flags[*]} }${missing[*]}"
    return 1
  fi
}
