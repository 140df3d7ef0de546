#!/usr/bin/env bash
# Checks the includes of every folder that docs/design.md places in its table of layers against that table: a
# file may include from its own folder and from any layer below its own, never sideways or up. A folder that holds
# sources but is missing from the table fails the check too, so the note cannot fall behind the code. A folder
# inside another (`programs/lock/`) is checked when the table names it; includes between a folder and the folders
# inside it are free, and a path takes the layer of the deepest folder the table names on its way.
#
# Prints every include that breaks the rule and exits non-zero when there is one.
# Usage: scripts/check_layers.sh [SOURCE_DIR]
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
note=$root/docs/design.md
[ -f "$note" ] || { echo "check_layers: no $note"; exit 2; }

# The table's rows: | LAYER | `folder/` `folder/` | what they own |
declare -A rank=()
while IFS= read -r row; do
  layer=$(sed -E 's/^\|[[:space:]]*([0-9]+)[[:space:]]*\|.*/\1/' <<<"$row")
  folders=$(cut -d'|' -f3 <<<"$row" | grep -oE '`[A-Za-z0-9_.-]+(/[A-Za-z0-9_.-]+)*/`' | tr -d '`' | sed 's|/$||')
  for folder in $folders; do
    if [ -n "${rank[$folder]:-}" ]; then echo "check_layers: $folder/ stands twice in the layers of $note"; exit 2; fi
    rank[$folder]=$layer
  done
done < <(grep -E '^\|[[:space:]]*[0-9]+[[:space:]]*\|' "$note")
[ "${#rank[@]}" -gt 0 ] || { echo "check_layers: no table of layers in $note"; exit 2; }

# The layer of the deepest folder the table names on the way to a file (its path without the file's name); empty
# when none.
layer_of() {
  local path=$1
  while [ -n "$path" ]; do
    [ -n "${rank[$path]:-}" ] && { echo "${rank[$path]}"; return; }
    [ "${path%/*}" = "$path" ] && return
    path=${path%/*}
  done
}

bad=0
files=0
for dir in "${!rank[@]}"; do
  [ -d "$root/$dir" ] || { echo "check_layers: $note names $dir/, which does not exist"; exit 2; }
done
# Every folder with C++ sources of its own stands in the table.
for path in "$root"/*/; do
  dir=$(basename "$path")
  compgen -G "$root/$dir/*.cpp" >/dev/null || compgen -G "$root/$dir/*.h" >/dev/null || continue
  if [ -z "${rank[$dir]:-}" ]; then
    echo "check_layers: $dir/ holds sources but has no layer in $note"
    bad=$((bad + 1))
  fi
done
for dir in "${!rank[@]}"; do
  own=${rank[$dir]}
  for file in "$root/$dir"/*.cpp "$root/$dir"/*.h; do
    [ -f "$file" ] || continue
    files=$((files + 1))
    while IFS=: read -r line target; do
      folder=${target%%/*}
      [ "$folder" = "$target" ] && continue  # a file of its own folder, named without one
      [ "$folder" = "${dir%%/*}" ] && continue
      theirs=$(layer_of "${target%/*}")
      [ -z "$theirs" ] && continue  # not one of the house's folders (a system or library header)
      if [ "$theirs" -ge "$own" ]; then
        echo "${file#"$root"/}:$line includes $target, which is not below $dir/ in $note"
        bad=$((bad + 1))
      fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | sed -E 's/^([0-9]+):[^"]*"([^"]*)".*/\1:\2/')
  done
done
[ "$files" -gt 0 ] || { echo "check_layers: no source files found under $root"; exit 2; }
if [ "$bad" -ne 0 ]; then
  echo "$bad problems: includes that point up or across the layers, or folders the note does not place"
  exit 1
fi
echo "$files files in ${#rank[@]} folders: every include points down the layers of docs/design.md"
