#!/usr/bin/env bash
# Installs what is missing, builds, and runs the screensaver: in a window when there is a display, otherwise a
# short offscreen run that writes frames.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
install_missing --no-install-recommends "${RUN_DEPS[@]}"
cmake --preset native >/dev/null
cmake --build --preset native -j"$(nproc)" --target quorvain_module quorvain_player
if [ -n "${DISPLAY:-}" ]; then
  exec build/native/quorvain "$@"
fi
out=build/native/frames
rm -rf "$out"
build/native/quorvain --offscreen --size 1024x768 --frames 1200 --every 60 --out "$out" --screen resources/desktop.jpg "$@"
echo "No display here: 20 seconds of the screensaver were drawn offscreen; every 60th frame is in $out/"
