#!/usr/bin/env bash
# The one place that sets up Windows test runs: a private X display (Xvfb) and a fresh wine prefix in a temporary
# folder, made once per test run and shared by every case, and torn down at the end. Source it, then:
#
#   wine_i386_path                prints how this machine runs 32-bit programs: "native", "emulated" (it does not,
#                                 but qemu's user-mode emulator can be registered for them) or "none: WHY"
#   wine_env_isolate_i386 SCRIPT ARGS...  see below
#   wine_env_start [win64|win32]  starts the display and makes the prefix (64-bit by default, or one that runs the
#                                 shipped i686 files: 32-bit, or under the emulator 64-bit with its 32-bit half);
#                                 exports DISPLAY and WINEPREFIX
#   wine_run PROGRAM ...          runs a Windows program (or a wine tool such as reg) in that prefix
#   wine_env_monitors WxH+X+Y ... moves it to a display split into monitors (see there)
#   wine_env_stop                 stops wine and the display, removes the emulator's registration and deletes the
#                                 prefix (also done on exit, on an interrupt and on a termination)
#
# wine64 is Debian's 64-bit loader (package wine64); wine is its 32-bit loader (wine32:i386), which needs a machine that
# runs 32-bit programs. Where the kernel has no 32-bit support, wine_env_start win32 registers qemu's i386 emulator
# (qemu-user) with binfmt_misc for as long as the prefix lives, so the 32-bit loader runs emulated; then
# wine_env_emulated is 1. There the prefix is a 64-bit one with its 32-bit half (WINEARCH=win64, WOW64, as on x86-64
# Windows, where the 32-bit screensaver host runs too): wine64 makes it and runs its services, desktop and tools
# natively, and only the 32-bit programs under test, started on the 32-bit loader, run under the emulator. A 32-bit
# prefix would run every one of its own programs emulated as well, and took 17 to 30 minutes to make on two cores under
# qemu 7.2, against two or three. wine_env_prefix_arch says which prefix a run has. A script that runs 32-bit cases
# calls wine_env_isolate_i386 first: where the kernel gives binfmt_misc an instance per user namespace, the script then
# runs in a namespace of its own and the registration is seen by its programs alone. Elsewhere (as root) it is the
# machine's, and while it stands every 32-bit program runs under the emulator; wine_env_stop removes it. When a 32-bit
# prefix cannot be made, wine_env_start says why in wine_env_failure.

WINE64=${WINE64:-$(command -v wine64 || echo /usr/lib/wine/wine64)}
WINE32=${WINE32:-/usr/lib/wine/wine}
WINESERVER=${WINESERVER:-$(command -v wineserver || echo /usr/lib/wine/wineserver)}
# The loader of the programs under test, and the prefix's own loader, which runs wine's tools (reg, wineboot).
WINE=$WINE64
wine_env_tool_loader=$WINE64
# The i386 emulator: qemu-user's (scripts/deps.sh installs one recent enough to start a program in seconds), else
# the static one of older releases.
if [ -z "${QEMU_I386:-}" ]; then
  QEMU_I386=/usr/bin/qemu-i386-static
  [ -x /usr/bin/qemu-i386 ] && QEMU_I386=/usr/bin/qemu-i386
fi
wine_env_failure=""
wine_env_xvfb_pid=""
wine_env_root=""
wine_env_emulated=""
wine_env_prefix_arch=""
# The registration wine_env_start made in binfmt_misc, so wine_env_stop removes it.
wine_env_binfmt=/proc/sys/fs/binfmt_misc
wine_env_binfmt_entry=""
# The name of the registration this script makes; a run that was killed outright may have left it behind.
wine_env_binfmt_name=quorvain-i386
# qemu keeps the guest's whole 4 GiB address space for it up front: wine places its 32-bit DLLs at fixed addresses
# that the emulator's default layout does not leave free.
export QEMU_RESERVED_VA=${QEMU_RESERVED_VA:-0xf0000000}
# The processor the emulator shows its programs. Its default offers AVX and AVX2, whose emulation (new in qemu 7.2)
# lets the code Mesa's llvmpipe compiles crash the program after a few hundred frames ("qemu: uncaught target signal
# 11") and draws some pixels differently from the real processor; on a processor without AVX llvmpipe compiles SSE4
# code, which runs and draws as on the real one.
export QEMU_CPU=${QEMU_CPU:-Nehalem}

# True when binfmt_misc can have an instance of its own in a new user and mount namespace (Linux 6.7 and later):
# a registration there reaches the programs of that namespace alone and vanishes with the last of them.
wine_env_private_binfmt_possible() {
  command -v unshare >/dev/null &&
    unshare --user --map-root-user --mount sh -c "mount -t binfmt_misc binfmt_misc $wine_env_binfmt" >/dev/null 2>&1
}

# Why the emulator cannot be registered here, or nothing when it can.
wine_env_emulator_missing() {
  [ -x "$QEMU_I386" ] || { echo "no i386 emulator ($QEMU_I386; package qemu-user)"; return; }
  [ -n "${WINE_ENV_PRIVATE_BINFMT:-}" ] && return
  wine_env_private_binfmt_possible && return
  [ "$(id -u)" -eq 0 ] ||
    { echo "binfmt_misc has no private instance here and, not being root, this run cannot use the machine's"; return; }
  if [ -e "$wine_env_binfmt/register" ]; then
    [ -w "$wine_env_binfmt/register" ] || echo "binfmt_misc is mounted read-only"
  elif ! grep -qw binfmt_misc /proc/filesystems; then
    echo "the kernel has no binfmt_misc"
  elif ! unshare --mount sh -c "mount -t binfmt_misc binfmt_misc $wine_env_binfmt" >/dev/null 2>&1; then
    # Tried in a mount namespace of its own, so nothing of the machine's changes.
    echo "binfmt_misc cannot be mounted here"
  fi
}

# QUORVAIN_I386_PATH=emulated takes the emulated path where the kernel runs 32-bit programs too (the emulator's
# registration comes before the kernel's own loader), so that path can be measured and kept working anywhere.
wine_i386_path() {
  if [ ! -x "$WINE32" ]; then
    echo "none: no 32-bit wine loader ($WINE32; package wine32:i386)"
  elif [ -z "${WINE_ENV_PRIVATE_BINFMT:-}" ] && [ "${QUORVAIN_I386_PATH:-}" != emulated ] &&
    timeout 60 "$WINE32" --version >/dev/null 2>&1; then
    # An i386 handler someone else registered makes the loader start too, but every program then runs emulated.
    if grep -qs "^interpreter .*qemu-i386" "$wine_env_binfmt"/*; then echo emulated; else echo native; fi
  else
    local missing
    missing=$(wine_env_emulator_missing)
    if [ -n "$missing" ]; then
      echo "none: the kernel does not start 32-bit programs and $missing"
    else
      echo emulated
    fi
  fi
}

# Where a 32-bit build is to run under the emulator and binfmt_misc can have a private instance, runs the calling
# script (SCRIPT ARGUMENTS...) again inside a user and mount namespace of its own and does not return: there the
# emulator's registration slows no other wine on the machine (a wine64 prefix being made runs its 32-bit half
# through it) and cannot outlive the run, however it ends. Otherwise returns and the run goes on where it is.
wine_env_isolate_i386() {
  [ -z "${WINE_ENV_PRIVATE_BINFMT:-}" ] || return 0
  [ "$(wine_i386_path)" = emulated ] || return 0
  wine_env_private_binfmt_possible || return 0
  WINE_ENV_PRIVATE_BINFMT=1 exec unshare --user --map-root-user --mount "$@"
}

# Registers the emulator for i386 ELF programs (the F flag opens it once, so it serves inside any mount namespace).
wine_env_emulator_register() {
  local missing
  missing=$(wine_env_emulator_missing)
  [ -z "$missing" ] || { wine_env_failure=$missing; return 1; }
  if [ -n "${WINE_ENV_PRIVATE_BINFMT:-}" ]; then
    mount -t binfmt_misc binfmt_misc "$wine_env_binfmt" ||
      { wine_env_failure="this namespace cannot have a binfmt_misc of its own"; return 1; }
  elif [ ! -e "$wine_env_binfmt/register" ]; then
    # Left mounted afterwards: an empty binfmt_misc changes nothing, and another run may be using it by then.
    mount -t binfmt_misc binfmt_misc "$wine_env_binfmt" ||
      { wine_env_failure="binfmt_misc cannot be mounted on $wine_env_binfmt"; return 1; }
  fi
  local entry=$wine_env_binfmt/$wine_env_binfmt_name
  [ -e "$entry" ] && echo -1 >"$entry"
  # The ELF header of a 32-bit little-endian i386 executable or shared object, as qemu's own set-up describes it.
  local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  local mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  echo ":$wine_env_binfmt_name:M::$magic:$mask:$QEMU_I386:F" >"$wine_env_binfmt/register" ||
    { wine_env_failure="the i386 emulator cannot be registered with binfmt_misc"; return 1; }
  wine_env_binfmt_entry=$entry
}

wine_env_emulator_unregister() {
  if [ -n "$wine_env_binfmt_entry" ]; then
    [ -e "$wine_env_binfmt_entry" ] && echo -1 >"$wine_env_binfmt_entry"
    wine_env_binfmt_entry=""
  fi
}

wine_env_stop() {
  if [ -n "${WINEPREFIX:-}" ] && [ -n "$wine_env_root" ]; then
    "$WINESERVER" -k >/dev/null 2>&1 || true
    "$WINESERVER" -w >/dev/null 2>&1 || true
  fi
  if [ -n "$wine_env_xvfb_pid" ]; then
    kill "$wine_env_xvfb_pid" 2>/dev/null || true
    wait "$wine_env_xvfb_pid" 2>/dev/null || true
    wine_env_xvfb_pid=""
  fi
  if [ -n "$wine_env_root" ]; then
    rm -rf "$wine_env_root"
    wine_env_root=""
  fi
  wine_env_emulator_unregister
}

# Starts the private display, one screen of SIZE (WIDTHxHEIGHT), and exports DISPLAY. Xvfb picks a free display
# itself and names it once it accepts connections.
wine_env_display() {
  local fd_file=$wine_env_root/display
  rm -f "$fd_file"
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset 3>"$fd_file" >/dev/null 2>&1 &
  wine_env_xvfb_pid=$!
  # A minute at most: on a busy machine the server may take many times its usual moment.
  local i
  for i in $(seq 1 600); do
    [ -s "$fd_file" ] && break
    kill -0 "$wine_env_xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$fd_file" ] || { echo "wine_env: Xvfb did not start (a minute at most)" >&2; return 1; }
  export DISPLAY=":$(head -n1 "$fd_file" | tr -d '[:space:]')"
}

wine_env_start() {
  local arch=${1:-win64}
  wine_env_failure=""
  wine_env_emulated=""
  # An interrupted or terminated run still stops its display and wine and removes the emulator's registration.
  trap wine_env_stop EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
  wine_env_prefix_arch=$arch
  if [ "$arch" = win32 ]; then
    WINE=$WINE32
    wine_env_tool_loader=$WINE32
    local path
    path=$(wine_i386_path)
    case $path in
      native) ;;
      emulated)
        wine_env_emulated=1
        if [ -n "${WINE_ENV_PRIVATE_BINFMT:-}" ] || ! grep -qs "^interpreter .*qemu-i386" "$wine_env_binfmt"/*; then
          wine_env_emulator_register || return 1
        fi
        timeout 300 "$WINE" --version >/dev/null 2>&1 ||
          { wine_env_failure="the 32-bit wine loader does not start under the i386 emulator ($QEMU_I386)"; return 1; }
        # A 64-bit prefix with its 32-bit half, made by wine64. The programs under test still start on the 32-bit
        # loader: wine64 would hand them to it, but then answers 0 for a program the emulator ended with a signal.
        wine_env_prefix_arch=win64
        wine_env_tool_loader=$WINE64
        [ -x "$wine_env_tool_loader" ] ||
        { wine_env_failure="no wine64 loader ($wine_env_tool_loader) for the emulated programs' prefix"; return 1; }
        ;;
      *) wine_env_failure=${path#none: }; return 1 ;;
    esac
  else
    WINE=$WINE64
    wine_env_tool_loader=$WINE64
    [ -x "$WINE" ] || { wine_env_failure="no wine64 loader ($WINE)"; echo "wine_env: $wine_env_failure" >&2; return 1; }
  fi
  command -v Xvfb >/dev/null || { echo "wine_env: no Xvfb" >&2; return 1; }
  wine_env_root=$(mktemp -d "${TMPDIR:-/tmp}/quorvain-wine.XXXXXX")

  wine_env_display 1024x768 || return 1

  export WINEPREFIX=$wine_env_root/prefix
  export WINEARCH=$wine_env_prefix_arch
  export WINEDEBUG=-all
  # No Mono or Gecko installers: the tests need neither .NET nor HTML.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  # The prefix's folders stay inside it rather than linking into the user's home.
  export HOME=$wine_env_root/home
  mkdir -p "$HOME"
  # Making a prefix takes seconds where 32-bit programs run natively, so it has a time limit (WINE_BOOT_TIMEOUT
  # seconds, default 300). Under the emulator the prefix's 32-bit half is set up by an emulated program, which takes
  # half a minute under qemu 10 and five minutes under bookworm's 7.2 (default limit 20 minutes). The registry
  # reaches its files only when the server that wineboot started exits: wait for it before looking.
  local boot_limit=${WINE_BOOT_TIMEOUT:-300}
  [ -n "$wine_env_emulated" ] && boot_limit=${WINE_BOOT_TIMEOUT:-1200}
  local boot_start=$SECONDS boot_status
  timeout --kill-after=10 "$boot_limit" "$wine_env_tool_loader" wineboot -i >/dev/null 2>&1
  boot_status=$?
  local left=$((boot_limit - (SECONDS - boot_start)))
  [ "$left" -gt 60 ] || left=60
  if [ "$boot_status" -eq 0 ] &&
    timeout --kill-after=10 "$left" "$WINESERVER" -w >/dev/null 2>&1 &&
    [ -f "$WINEPREFIX/system.reg" ] && [ -f "$WINEPREFIX/user.reg" ] &&
    [ -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ] &&
    { [ -z "$wine_env_emulated" ] || [ -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; }; then
    :
  else
    "$WINESERVER" -k >/dev/null 2>&1
    wine_env_failure="a $wine_env_prefix_arch wine prefix cannot be made here (wineboot status $boot_status after $((SECONDS - boot_start)) s, limit $boot_limit s)"
    echo "wine_env: $wine_env_failure" >&2
    return 1
  fi
  # One server for the whole run, so each program starts quickly.
  "$WINESERVER" -p >/dev/null 2>&1 || true
  # Under the emulator each 32-bit program starts and draws slower.
  [ -n "$wine_env_emulated" ] && WINE_RUN_TIMEOUT=${WINE_RUN_TIMEOUT:-900}
  return 0
}

# Puts the running prefix on a new display whose screen is split into monitors, as on a desk with several:
#   wine_env_monitors WxH+X+Y ...   one monitor each, the first the main one (Windows' origin; X11 coordinates)
# Wine learns the monitors from the server's Xinerama answer, which lists the RandR monitors that xrandr
# --setmonitor defines, when it is told not to use RandR itself; it reads them as it starts, so wine is restarted.
wine_env_monitors() {
  command -v xrandr >/dev/null || { echo "wine_env: no xrandr (package x11-xserver-utils)" >&2; return 1; }
  local width=0 height=0 m w h x y
  for m in "$@"; do
    IFS='x+' read -r w h x y <<<"$m"
    [ $((x + w)) -gt "$width" ] && width=$((x + w))
    [ $((y + h)) -gt "$height" ] && height=$((y + h))
  done
  "$WINESERVER" -k >/dev/null 2>&1 || true
  "$WINESERVER" -w >/dev/null 2>&1 || true
  if [ -n "$wine_env_xvfb_pid" ]; then
    kill "$wine_env_xvfb_pid" 2>/dev/null || true
    wait "$wine_env_xvfb_pid" 2>/dev/null || true
  fi
  wine_env_display "${width}x${height}" || return 1
  # The screen's own output goes to the first monitor, so the server adds no monitor of its own for it.
  local n=0 output=screen
  for m in "$@"; do
    IFS='x+' read -r w h x y <<<"$m"
    # A size in millimetres is required; 96 pixels to the inch.
    xrandr --setmonitor "monitor$n" "$w/$((w * 254 / 960))x$h/$((h * 254 / 960))+$x+$y" "$output" >/dev/null ||
      { echo "wine_env: xrandr cannot set monitor $m" >&2; return 1; }
    n=$((n + 1))
    output=none
  done
  wine_run reg add 'HKCU\Software\Wine\X11 Driver' /v UseXRandR /t REG_SZ /d N /f >/dev/null || return 1
  "$WINESERVER" -k >/dev/null 2>&1 || true
  "$WINESERVER" -w >/dev/null 2>&1 || true
  "$WINESERVER" -p >/dev/null 2>&1 || true
}

# Runs a Windows program; standard output comes through with Windows line ends removed. A program that waits for
# a person (a box nobody answers) is stopped after WINE_RUN_TIMEOUT seconds (default 180) and fails. A program named
# by its path is one under test and starts on the run's loader; one of wine's own tools, named alone (reg), on the
# prefix's own loader, which runs natively in the emulated 32-bit path's prefix too.
wine_run() {
  local loader=$WINE
  [[ $1 == */* || $1 == *\\* ]] || loader=$wine_env_tool_loader
  timeout --kill-after=10 "${WINE_RUN_TIMEOUT:-180}" "$loader" "$@" 2>/dev/null | tr -d '\r'
  return "${PIPESTATUS[0]}"
}
