#!/usr/bin/env bash
# The Debian packages this project needs, in two lists, and one function that installs the missing ones.
# Sourced by scripts/run.sh (RUN_DEPS) and scripts/test.sh (all of them).

# What building and running needs (scripts/run.sh, the run preset): a compiler, make and CMake, the headers and
# libraries the module and the host link (GLU brings OpenGL's headers), and the OpenGL libraries the host loads
# when it runs: libGL with Mesa's drivers for a window, OSMesa for frames drawn without a display.
RUN_DEPS=(
  g++ make cmake pkg-config
  libglu1-mesa-dev libx11-dev libxrandr-dev libstb-dev libjpeg-dev libwebp-dev
  libgl1 libglx-mesa0 libosmesa6
)

# What the tests need besides (scripts/test.sh): the test and benchmark frameworks and the offscreen renderer's
# headers (the native preset looks for them and stops when one is missing), X servers and tools, the settings
# dialog's toolkit, the screensaver daemon, Debian's package checkers (devscripts for hardening-check), the
# Windows toolchain, wine, NSIS and clang for the fuzzers.
TEST_DEPS=(
  build-essential libgl1-mesa-dev libosmesa6-dev libgtest-dev libbenchmark-dev
  git xvfb x11-utils x11-xserver-utils x11-apps xdotool imagemagick
  libgtk-3-0 libgtk-3-dev
  xscreensaver xscreensaver-gl libxml2-utils
  lintian desktop-file-utils mandoc devscripts
  mingw-w64 g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64 wine64 file
  clang libclang-rt-14-dev
  nsis
  # 32-bit wine with Mesa's OpenGL, for the shipped i686 files (needs the i386 architecture, added on the way)
  wine32:i386 libgl1:i386 libglx-mesa0:i386 libgl1-mesa-dri:i386
  # qemu's i386 user-mode emulator, which runs that wine where the kernel has no 32-bit support
  qemu-user-static
)
# Test packages installed without what they recommend: MATE's screensaver would bring much of the MATE desktop.
TEST_DEPS_NO_RECOMMENDS=(mate-screensaver)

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
