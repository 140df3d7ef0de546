#!/usr/bin/env bash
# Checks the Windows screensaver program as Windows and a user meet it:
#   - a GUI program (PE32 for the shipped i386 file, PE32+ for the x86-64 test build), exporting nothing;
#   - it imports only from the system's own DLLs (the compiler's runtimes and the module are linked in);
#   - it carries everything inside: the module's model, skins, bitmaps and settings dialog, and what Windows shows of
#     a screensaver - string 1 (its name in the saver list), icon 100, the version - and a manifest declaring it aware
#     of each monitor's DPI.
# Usage: scripts/check_scr.sh FILE i386|x86-64
set -uo pipefail
scr=$1
arch=${2:-i386}
tools=i686-w64-mingw32
[ "$arch" = x86-64 ] && tools=x86_64-w64-mingw32

. "$(dirname "$0")/pe_checks.sh"
has() { grep -qF -- "$2" <<<"$1" && echo yes || echo no; }

[ -f "$scr" ] || { echo "FAIL no file $scr"; exit 1; }
headers=$("$tools-objdump" -p "$scr") || { echo "FAIL $tools-objdump cannot read $scr"; exit 1; }
resources=$("$tools-windres" -J coff -i "$scr" -O rc 2>/dev/null) || { echo "FAIL $tools-windres cannot read $scr"; exit 1; }

kind=$(file -b "$scr")
case $arch in
  i386) want_kind="PE32 executable (GUI)*Intel 80386*" ;;
  x86-64) want_kind="PE32+ executable (GUI)*x86-64*" ;;
  *) echo "unknown processor $arch"; exit 2 ;;
esac
# shellcheck disable=SC2053
[[ $kind == $want_kind ]] && ok=yes || ok=no
check "a GUI program for $arch" $ok "$kind"

grep -q "There is an export table" <<<"$headers" && ok=no || ok=yes
check "exports nothing" $ok "it has an export table"

check_system_imports "$headers"

check "string 1 is the name in the saver list" "$(has "$resources" '1, "Quorvain Screensaver"')" "no string 1"
check "icon 100" "$(has "$resources" '100 14 /* RT_GROUP_ICON */')" "no icon group 100"
check "a version resource naming the screensaver" "$(has "$resources" 'VALUE "FileDescription", "Quorvain Screensaver"')" \
  "no version with that description"
manifest=$(sed -n '/RT_MANIFEST/,/^END/p' <<<"$resources")
[ "$(has "$manifest" 'true/pm')" = yes ] && [ "$(has "$manifest" 'PerMonitorV2')" = yes ] && ok=yes || ok=no
check "a manifest declaring per-monitor DPI awareness" $ok "manifest: $(echo "$manifest" | head -c 200)"
check "the settings dialog 2003" "$(has "$resources" '2003 DIALOG')" "no dialog 2003"
check "the model 106" "$(has "$resources" '106 "MS3DMODEL"')" "no model"
missing=""
for id in $(seq 111 125); do grep -qF "$id \"IPIC\"" <<<"$resources" || missing="$missing $id"; done
for id in 105 136 138; do grep -qF "$id 2 /* RT_BITMAP */" <<<"$resources" || missing="$missing bitmap-$id"; done
[ -z "$missing" ] && ok=yes || ok=no
check "the fifteen skins and three bitmaps" $ok "missing:$missing"

[ "$failures" -eq 0 ]
