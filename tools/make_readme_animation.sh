#!/usr/bin/env bash
# Renders the README's animation: the screensaver at its default settings, drawn offscreen by our host with the
# stand-in desktop, then turned into an animated GIF with ImageMagick.
#   tools/make_readme_animation.sh [SEED] [FIRST_SECOND] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seed=${1:-3}
first=${2:-5}
seconds=${3:-20}
fps=60
every=6                      # 10 pictures a second
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config   # no stored settings: the defaults
frames=$(( (first + seconds) * fps ))
build/native/quorvain --offscreen --size 640x480 --frame-rate $fps --seed "$seed" --frames "$frames" --every "$every" \
  --out "$work/frames" --screen resources/desktop.jpg
start=$(( first * fps / every ))
list=()
for f in "$work"/frames/frame*.png; do
  n=$(basename "$f" .png); n=$((10#${n#frame} / every))
  [ "$n" -ge "$start" ] && list+=("$f")
done
convert -delay 10 -loop 0 "${list[@]}" -resize 400x300 -fuzz 3% -dither None -colors 96 -layers Optimize docs/quorvain.gif
echo "docs/quorvain.gif: ${#list[@]} pictures from second $first"
