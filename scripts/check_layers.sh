#!/usr/bin/env bash
# Checks every source file of the tree, subfolders included, against the two rules docs/design.md gives.
#
# Layers: a file may include from its own folder and from any layer below its own, never sideways or up. The
# table of layers in the note names the folders (a subfolder, such as programs/x11/, may have a row of its own;
# one without takes its parent's). A folder with sources that no row covers fails the check too, so the note
# cannot fall behind the code; a row may name a folder that is not made yet.
#
# Suffixes: a file's suffix says what it needs. A display system's headers (X11's and GLX's: <X11/...>,
# <GL/glx.h>, our *_x11.h and *_glx.h; Wayland's: <wayland-*.h>, a protocol's *-client.h, our *_wayland.h) are
# included only by that display system's files (*_x11, *_glx; *_wayland): never by a _posix file, by a file named
# after a library it needs (_pam, _xkb, _pango), by a portable file, or by another display system's. A Linux
# file includes no *_win32.h, and a _win32 file no Linux header of ours. Tests and benchmarks are named after what
# they test: there a file without a platform suffix before its _test may include what it tests.
#
# Prints every include that breaks a rule and exits non-zero when there is one.
# Usage: scripts/check_layers.sh [SOURCE_DIR]
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
note=$root/docs/design.md
[ -f "$note" ] || { echo "check_layers: no $note"; exit 2; }

# The table's rows: | LAYER | `folder/` `folder/sub/` | what they own |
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
for dir in "${!rank[@]}"; do
  [ -d "$root/$dir" ] || echo "check_layers: $dir/ has a row in $note but is not made yet"
done

# The row that covers a folder: its own, else its nearest parent's. Prints the row's folder, or nothing.
row_of() {
  local dir=$1
  while [ -n "$dir" ]; do
    if [ -n "${rank[$dir]:-}" ]; then
      echo "$dir"
      return
    fi
    [ "$dir" = "${dir%/*}" ] && return
    dir=${dir%/*}
  done
}

# The suffix a file's name carries, when it is one of ours: the word after its last underscore, a test's or
# benchmark's ending set aside first; empty for a portable file.
suffix_of() {
  local stem=${1##*/}
  stem=${stem%.*}
  stem=$(sed -E 's/_(test|tests|wintests|bench)$//' <<<"$stem")
  case "$stem" in
    *_x11 | *_glx | *_wayland | *_win32 | *_posix | *_pam | *_xkb | *_pango) echo "${stem##*_}" ;;
  esac
}

# What a suffix needs: a display system (x11, wayland), Windows (win32), or Linux alone (linux).
family_of() {
  case "$1" in
    x11 | glx) echo x11 ;;
    wayland) echo wayland ;;
    win32) echo win32 ;;
    posix | pam | xkb | pango) echo linux ;;
  esac
}

# What an included header belongs to, as family_of answers, or nothing.
header_kind() {
  local target=$1 quoted=$2
  case "$target" in
    X11/* | GL/glx.h | GL/glxext.h) echo x11; return ;;
    wayland-*.h | *-client.h | *-client-protocol.h) echo wayland; return ;;
  esac
  [ "$quoted" = 1 ] || return
  local name=${target##*/}
  family_of "$(suffix_of "$name")"
}

# Why a header of `kind` may not stand in a file whose suffix is `own` (empty: a portable file; `free`: a test
# named after what it tests), or nothing when it may.
suffix_fault() {
  local own=$1 kind=$2
  [ -z "$kind" ] || [ "$own" = free ] && return
  local mine
  mine=$(family_of "$own")
  case "$mine:$kind" in
    x11:x11 | wayland:wayland | win32:win32 | x11:linux | wayland:linux | linux:linux) return ;;
  esac
  local what=${own:+a _$own file}
  what=${what:-a portable file}
  case "$kind" in
    x11) echo "$what includes an X11 header" ;;
    wayland) echo "$what includes a Wayland header" ;;
    win32) echo "$what includes a Windows header" ;;
    linux) echo "$what includes a Linux header" ;;
  esac
}

bad=0
files=0
declare -A unplaced=()
while IFS= read -r file; do
  rel=${file#"$root"/}
  dir=${rel%/*}
  own_row=$(row_of "$dir")
  if [ -z "$own_row" ]; then
    if [ -z "${unplaced[$dir]:-}" ]; then
      echo "check_layers: $dir/ holds sources but has no layer in $note"
      unplaced[$dir]=1
      bad=$((bad + 1))
    fi
    continue
  fi
  files=$((files + 1))
  own=${rank[$own_row]}
  suffix=$(suffix_of "$rel")
  if [ -z "$suffix" ] && [ "${own_row%%/*}" = tests -o "${own_row%%/*}" = bench ]; then suffix=free; fi
  while IFS=: read -r line quoted target; do
    fault=$(suffix_fault "$suffix" "$(header_kind "$target" "$quoted")")
    if [ -n "$fault" ]; then
      echo "$rel:$line includes $target: $fault"
      bad=$((bad + 1))
    fi
    [ "$quoted" = 1 ] || continue
    [ "${target%/*}" = "$target" ] && continue  # a file of its own folder, named without one
    theirs_row=$(row_of "${target%/*}")
    [ -z "$theirs_row" ] && continue  # not one of the house's folders (a library's header)
    [ "$theirs_row" = "$own_row" ] && continue
    if [ "${rank[$theirs_row]}" -ge "$own" ]; then
      echo "$rel:$line includes $target, which is not below $own_row/ in $note"
      bad=$((bad + 1))
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$file" |
           sed -E 's/^([0-9]+):[^<"]*"([^"]*)".*/\1:1:\2/; s/^([0-9]+):[^<"]*<([^>]*)>.*/\1:0:\2/')
done < <(find "$root" -mindepth 1 \( -name '.*' -o -path "$root/build*" \) -prune -o \
              -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print | sort)
[ "$files" -gt 0 ] || { echo "check_layers: no source files found under $root"; exit 2; }
if [ "$bad" -ne 0 ]; then
  echo "$bad problems: includes that point up or across the layers, headers a file's suffix does not allow, or folders the note does not place"
  exit 1
fi
echo "$files files in ${#rank[@]} folders: every include points down the layers of docs/design.md and suits its file's suffix"
