#!/usr/bin/env bash
# The Debian packages this project needs, and one function that installs the missing ones.
# Sourced by scripts/run.sh and scripts/test.sh.

DEPS=(
  build-essential cmake pkg-config git
  libgl1-mesa-dev libglu1-mesa-dev libosmesa6-dev libx11-dev
  libstb-dev libjpeg-dev libgtest-dev libbenchmark-dev
  xvfb x11-utils x11-apps xdotool imagemagick
  libgtk-3-0 libgtk-3-dev
  xscreensaver xscreensaver-gl libxml2-utils
  mingw-w64 g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64 wine64 file
  clang libclang-rt-14-dev
  nsis
  # 32-bit wine with Mesa's OpenGL, for the shipped i686 files (needs the i386 architecture, added on the way)
  wine32:i386 libgl1:i386 libglx-mesa0:i386 libgl1-mesa-dri:i386
  # qemu's i386 user-mode emulator, which runs that wine where the kernel has no 32-bit support
  qemu-user-static
)

# Installs the packages of the given list that are missing. As root it runs apt-get; otherwise it prints the
# command to run and fails.
install_missing() {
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
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "Missing packages. Run as root:"
    case " ${missing[*]}" in *:i386*) echo "  dpkg --add-architecture i386 && apt-get update" ;; esac
    echo "  apt-get install -y ${missing[*]}"
    return 1
  fi
}
