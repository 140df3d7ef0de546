#!/usr/bin/env bash
# The one place that sets up Windows test runs: a private X display (Xvfb) and a fresh wine prefix in a temporary
# folder, made once per test run and shared by every case, and torn down at the end. Source it, then:
#
#   wine_env_start [win64|win32]  starts the display and makes the prefix (64-bit by default, or a 32-bit one for
#                                 the shipped i686 files); exports DISPLAY and WINEPREFIX
#   wine_run PROGRAM ...          runs a Windows program (or a wine tool such as reg) in that prefix
#   wine_env_monitors WxH+X+Y ... moves it to a display split into monitors (see there)
#   wine_env_stop                 stops wine and the display and deletes the prefix (also done on exit)
#
# wine64 is Debian's 64-bit loader (package wine64); wine is its 32-bit loader (wine32:i386), which needs a machine
# that runs 32-bit programs. When a 32-bit prefix cannot be made, wine_env_start says why in wine_env_failure.

WINE64=${WINE64:-$(command -v wine64 || echo /usr/lib/wine/wine64)}
WINE32=${WINE32:-/usr/lib/wine/wine}
WINESERVER=${WINESERVER:-$(command -v wineserver || echo /usr/lib/wine/wineserver)}
# The loader of the current prefix.
WINE=$WINE64
wine_env_failure=""
wine_env_xvfb_pid=""
wine_env_root=""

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
}

# Starts the private display, one screen of SIZE (WIDTHxHEIGHT), and exports DISPLAY. Xvfb picks a free display
# itself and names it once it accepts connections.
wine_env_display() {
  local fd_file=$wine_env_root/display
  rm -f "$fd_file"
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset 3>"$fd_file" >/dev/null 2>&1 &
  wine_env_xvfb_pid=$!
  local i
  for i in $(seq 1 100); do
    [ -s "$fd_file" ] && break
    sleep 0.1
  done
  [ -s "$fd_file" ] || { echo "wine_env: Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -n1 "$fd_file" | tr -d '[:space:]')"
}

wine_env_start() {
  local arch=${1:-win64}
  wine_env_failure=""
  if [ "$arch" = win32 ]; then
    WINE=$WINE32
    [ -x "$WINE" ] || { wine_env_failure="no 32-bit wine loader ($WINE; package wine32:i386)"; return 1; }
    # A 32-bit program must start at all: without the kernel's 32-bit support it fails at once.
    timeout 60 "$WINE" --version >/dev/null 2>&1 ||
      { wine_env_failure="this machine does not start 32-bit programs ($WINE --version fails)"; return 1; }
  else
    WINE=$WINE64
    [ -x "$WINE" ] || { wine_env_failure="no wine64 loader ($WINE)"; echo "wine_env: $wine_env_failure" >&2; return 1; }
  fi
  command -v Xvfb >/dev/null || { echo "wine_env: no Xvfb" >&2; return 1; }
  wine_env_root=$(mktemp -d "${TMPDIR:-/tmp}/quorvain-wine.XXXXXX")
  trap wine_env_stop EXIT
  # An interrupted run still stops its display and wine.
  trap 'exit 130' INT
  trap 'exit 143' TERM

  wine_env_display 1024x768 || return 1

  export WINEPREFIX=$wine_env_root/prefix
  export WINEARCH=$arch
  export WINEDEBUG=-all
  # No Mono or Gecko installers: the tests need neither .NET nor HTML.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  # The prefix's folders stay inside it rather than linking into the user's home.
  export HOME=$wine_env_root/home
  mkdir -p "$HOME"
  # Making a prefix takes seconds where 32-bit programs run natively; where they only run under an emulator it
  # takes minutes and may fail, so it has a time limit (WINE_BOOT_TIMEOUT seconds, default 300).
  # The registry reaches its files only when the server that wineboot started exits, a few seconds later: wait for
  # it before looking for them.
  timeout --kill-after=10 "${WINE_BOOT_TIMEOUT:-300}" "$WINE" wineboot -i >/dev/null 2>&1 &&
    timeout --kill-after=10 60 "$WINESERVER" -w >/dev/null 2>&1 &&
    [ -f "$WINEPREFIX/system.reg" ] ||
    { wine_env_failure="a $arch wine prefix cannot be made here (wineboot failed or took over ${WINE_BOOT_TIMEOUT:-300} s)"
      echo "wine_env: $wine_env_failure" >&2; return 1; }
  # One server for the whole run, so each program starts quickly.
  "$WINESERVER" -p >/dev/null 2>&1 || true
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
# a person (a box nobody answers) is stopped after WINE_RUN_TIMEOUT seconds (default 180) and fails.
wine_run() {
  timeout --kill-after=10 "${WINE_RUN_TIMEOUT:-180}" "$WINE" "$@" 2>/dev/null | tr -d '\r'
  return "${PIPESTATUS[0]}"
}
