#!/usr/bin/env bash
# The one place that sets up Windows test runs: a private X display (Xvfb) and a fresh wine prefix in a temporary
# folder, made once per test run and shared by every case, and torn down at the end. Source it, then:
#
#   wine_env_start        starts the display and makes the prefix; exports DISPLAY and WINEPREFIX
#   wine_run PROGRAM ...  runs a Windows program (or a wine tool such as reg) in that prefix
#   wine_env_stop         stops wine and the display and deletes the prefix (also done on exit)
#
# wine64 is Debian's 64-bit loader; there is no 32-bit loader here, so the tests run the x86-64 build.

WINE64=${WINE64:-$(command -v wine64 || echo /usr/lib/wine/wine64)}
WINESERVER=${WINESERVER:-$(command -v wineserver || echo /usr/lib/wine/wineserver)}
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

wine_env_start() {
  [ -x "$WINE64" ] || { echo "wine_env: no wine64 loader ($WINE64)" >&2; return 1; }
  command -v Xvfb >/dev/null || { echo "wine_env: no Xvfb" >&2; return 1; }
  wine_env_root=$(mktemp -d "${TMPDIR:-/tmp}/quorvain-wine.XXXXXX")
  trap wine_env_stop EXIT
  # An interrupted run still stops its display and wine.
  trap 'exit 130' INT
  trap 'exit 143' TERM

  # Xvfb picks a free display itself and names it once it accepts connections.
  local fd_file=$wine_env_root/display
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$fd_file" >/dev/null 2>&1 &
  wine_env_xvfb_pid=$!
  local i
  for i in $(seq 1 100); do
    [ -s "$fd_file" ] && break
    sleep 0.1
  done
  [ -s "$fd_file" ] || { echo "wine_env: Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -n1 "$fd_file" | tr -d '[:space:]')"

  export WINEPREFIX=$wine_env_root/prefix
  export WINEARCH=win64
  export WINEDEBUG=-all
  # No Mono or Gecko installers: the tests need neither .NET nor HTML.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  # The prefix's folders stay inside it rather than linking into the user's home.
  export HOME=$wine_env_root/home
  mkdir -p "$HOME"
  "$WINE64" wineboot -i >/dev/null 2>&1 || { echo "wine_env: wineboot failed" >&2; return 1; }
  # One server for the whole run, so each program starts quickly.
  "$WINESERVER" -p >/dev/null 2>&1 || true
}

# Runs a Windows program; standard output comes through with Windows line ends removed. A program that waits for
# a person (a box nobody answers) is stopped after WINE_RUN_TIMEOUT seconds (default 180) and fails.
wine_run() {
  timeout --kill-after=10 "${WINE_RUN_TIMEOUT:-180}" "$WINE64" "$@" 2>/dev/null | tr -d '\r'
  return "${PIPESTATUS[0]}"
}
