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

# Each helper below answers in a variable of its name, so that no line of a file costs a process.

# The row that covers a folder: its own, else its nearest parent's; empty when none does.
row_of() {
  local dir=$1
  row=
  while [ -n "$dir" ]; do
    if [ -n "${rank[$dir]:-}" ]; then
      row=$dir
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
  case "$stem" in
    *_test | *_tests | *_wintests | *_bench) stem=${stem%_*} ;;
  esac
  suffix=
  case "$stem" in
    *_x11 | *_glx | *_wayland | *_win32 | *_posix | *_pam | *_xkb | *_pango) suffix=${stem##*_} ;;
  esac
}

# What a suffix needs: a display system (x11, wayland), Windows (win32), or Linux alone (linux).
family_of() {
  case "$1" in
    x11 | glx) family=x11 ;;
    wayland) family=wayland ;;
    win32) family=win32 ;;
    posix | pam | xkb | pango) family=linux ;;
    *) family= ;;
  esac
}

# What an included header belongs to, as family_of answers, or nothing.
header_kind() {
  local target=$1 quoted=$2
  kind=
  case "$target" in
    X11/* | GL/glx.h | GL/glxext.h) kind=x11; return ;;
    wayland-*.h | *-client.h | *-client-protocol.h) kind=wayland; return ;;
  esac
  [ "$quoted" = 1 ] || return
  local suffix
  suffix_of "$target"
  family_of "$suffix"
  kind=$family
}

# Why a header of `kind` may not stand in a file whose suffix is `own` (empty: a portable file; `free`: a test
# named after what it tests); empty when it may.
suffix_fault() {
  local own=$1 kind=$2
  fault=
  { [ -z "$kind" ] || [ "$own" = free ]; } && return
  family_of "$own"
  case "$family:$kind" in
    x11:x11 | wayland:wayland | win32:win32 | x11:linux | wayland:linux | linux:linux) return ;;
  esac
  local what=${own:+a _$own file}
  what=${what:-a portable file}
  case "$kind" in
    x11) fault="$what includes an X11 header" ;;
    wayland) fault="$what includes a Wayland header" ;;
    win32) fault="$what includes a Windows header" ;;
    linux) fault="$what includes a Linux header" ;;
  esac
}

bad=0
files=0
declare -A unplaced=() own_row_of=() own_suffix_of=()
# The sources, named from the root: every folder's but the build's and the hidden ones.
mapfile -t sources < <(cd "$root" && find . -mindepth 1 \( -name '.*' -o -path './build*' \) -prune -o \
                                         -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print |
                       sed 's|^\./||' | sort)
# Every file placed by its folder's row, with the suffix the rule reads.
for rel in "${sources[@]}"; do
  dir=${rel%/*}
  row_of "$dir"
  if [ -z "$row" ]; then
    if [ -z "${unplaced[$dir]:-}" ]; then
      echo "check_layers: $dir/ holds sources but has no layer in $note"
      unplaced[$dir]=1
      bad=$((bad + 1))
    fi
    continue
  fi
  files=$((files + 1))
  own_row_of[$rel]=$row
  suffix_of "$rel"
  if [ -z "$suffix" ] && { [ "${row%%/*}" = tests ] || [ "${row%%/*}" = bench ]; }; then suffix=free; fi
  own_suffix_of[$rel]=$suffix
done
# Every include of every placed file, read in one pass: FILE:LINE:QUOTED:TARGET.
while IFS=: read -r rel line quoted target; do
  own_row=${own_row_of[$rel]:-}
  [ -n "$own_row" ] || continue
  header_kind "$target" "$quoted"
  suffix_fault "${own_suffix_of[$rel]}" "$kind"
  if [ -n "$fault" ]; then
    echo "$rel:$line includes $target: $fault"
    bad=$((bad + 1))
  fi
  [ "$quoted" = 1 ] || continue
  [ "${target%/*}" = "$target" ] && continue  # a file of its own folder, named without one
  row_of "${target%/*}"
  [ -z "$row" ] && continue  # not one of the house's folders (a library's header)
  [ "$row" = "$own_row" ] && continue
  if [ "${rank[$row]}" -ge "${rank[$own_row]}" ]; then
    echo "$rel:$line includes $target, which is not below $own_row/ in $note"
    bad=$((bad + 1))
  fi
done < <([ "${#sources[@]}" -gt 0 ] &&
         cd "$root" && grep -nHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "${sources[@]}" |
         sed -E 's/^([^:]*):([0-9]+):[^<"]*"([^"]*)".*/\1:\2:1:\3/; s/^([^:]*):([0-9]+):[^<"]*<([^>]*)>.*/\1:\2:0:\3/')
[ "$files" -gt 0 ] || { echo "check_layers: no source files found under $root"; exit 2; }
if [ "$bad" -ne 0 ]; then
  echo "$bad problems: includes that point up or across the layers, headers a file's suffix does not allow, or folders the note does not place"
  exit 1
fi
echo "$files files in ${#rank[@]} folders: every include points down the layers of docs/design.md and suits its file's suffix"
