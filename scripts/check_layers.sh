#!/usr/bin/env bash
# Checks that the module's includes point down its layers, never up or sideways:
#
#   module/                             exports, frame driver, module state
#   world/                              the scene
#   model/  picture/                    rabbits; pictures and the floor
#   settings/                           the settings record, store and dialog
#   math/  resources/  platform/        vectors and the view volume; embedded resources; the operating system seam
#   contract/                           what the module and its hosts agree on: exports and borrowed functions
#
# A file may include from its own folder and from any layer below its own. Prints every include that breaks the
# rule and exits non-zero when there is one.
# Usage: scripts/check_layers.sh [SOURCE_DIR]
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}

rank() {
  case $1 in
    module) echo 5 ;;
    world) echo 4 ;;
    model | picture) echo 3 ;;
    settings) echo 2 ;;
    math | resources | platform) echo 1 ;;
    contract) echo 0 ;;
    *) echo "" ;;
  esac
}

bad=0
files=0
for dir in module world model picture settings math resources platform contract; do
  [ -d "$root/$dir" ] || { echo "check_layers: no folder $dir under $root"; exit 2; }
  own=$(rank "$dir")
  for file in "$root/$dir"/*.cpp "$root/$dir"/*.h; do
    [ -f "$file" ] || continue
    files=$((files + 1))
    while IFS=: read -r line target; do
      folder=${target%%/*}
      [ "$folder" = "$target" ] && continue  # a file of its own folder, named without one
      [ "$folder" = "$dir" ] && continue
      theirs=$(rank "$folder")
      [ -z "$theirs" ] && continue  # not one of the module's folders
      if [ "$theirs" -ge "$own" ]; then
        echo "${file#"$root"/}:$line includes $target, which is not below $dir/"
        bad=$((bad + 1))
      fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | sed -E 's/^([0-9]+):[^"]*"([^"]*)".*/\1:\2/')
  done
done
[ "$files" -gt 0 ] || { echo "check_layers: no source files found under $root"; exit 2; }
if [ "$bad" -ne 0 ]; then
  echo "$bad includes point up or across the layers"
  exit 1
fi
echo "$files files: every include points down the layers"
