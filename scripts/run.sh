#!/usr/bin/env bash
# Installs what is missing, builds, and runs the screensaver: in a window when there is a display, otherwise a
# short offscreen run that writes frames.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
install_missing --no-install-recommends "${RUN_DEPS[@]}"
# The run preset builds the module and the host alone: no tests, benchmarks or model preview, so neither their
# frameworks nor their build time stand between a fresh machine and the first frame.
cmake --preset run >/dev/null
cmake --build --preset run -j"$(nproc)"
if [ -n "${DISPLAY:-}" ]; then
  exec build/run/quorvain "$@"
fi
out=build/run/frames
rm -rf "$out"
build/run/quorvain --offscreen --size 1024x768 --frames 1200 --every 60 --out "$out" --screen resources/desktop.jpg "$@"
echo "No display here: 20 seconds of the screensaver were drawn offscreen; every 60th frame is in $out/"
