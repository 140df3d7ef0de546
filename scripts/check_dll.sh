#!/usr/bin/env bash
# Checks a Windows build of the module as the screensaver host will meet it:
#   - the file is a DLL for the expected processor (i386 for the shipped 32-bit file, x86-64 for the test build);
#   - its export table holds exactly the thirteen functions and DllMain, by their plain names;
#   - it imports only from the system's own DLLs (the C and C++ runtimes of the compiler are linked in).
# Usage: scripts/check_dll.sh FILE i386|x86-64
set -uo pipefail
dll=$1
arch=${2:-i386}
objdump=i686-w64-mingw32-objdump
[ "$arch" = x86-64 ] && objdump=x86_64-w64-mingw32-objdump

# The thirteen of the one list of exports, and the entry point.
expected_exports=$( (sed -n 's/^ *X([^,]*, *\([A-Za-z0-9_]*\),.*/\1/p' "$(dirname "$0")/../contract/export_list.h"; echo DllMain) |
  sort | tr '\n' ' ' | sed 's/ $//')
. "$(dirname "$0")/pe_checks.sh"

[ -f "$dll" ] || { echo "FAIL no file $dll"; exit 1; }
headers=$("$objdump" -p "$dll") || { echo "FAIL $objdump cannot read $dll"; exit 1; }

kind=$(file -b "$dll")
case $arch in
  i386) want_kind="PE32 executable (DLL)*Intel 80386*" ;;
  x86-64) want_kind="PE32+ executable (DLL)*x86-64*" ;;
  *) echo "unknown processor $arch"; exit 2 ;;
esac
# shellcheck disable=SC2053
[[ $kind == $want_kind ]] && ok=yes || ok=no
check "a DLL for $arch" $ok "$kind"

# The names of the export table, as objdump lists them after '[Ordinal/Name Pointer] Table'.
exports=$(echo "$headers" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p' |
  sort | tr '\n' ' ' | sed 's/ $//')
[ "$exports" = "$expected_exports" ] && ok=yes || ok=no
check "exports exactly the thirteen functions and DllMain" $ok "exports are: $exports"

check_system_imports "$headers"

[ "$failures" -eq 0 ]
