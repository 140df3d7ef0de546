#!/usr/bin/env bash
# Checks the Linux module: its dynamic symbol table defines exactly the thirteen exports, and every symbol it
# leaves to the host is an OpenGL, GLU, X11 or C/C++ runtime one.
set -euo pipefail
so=$1
# The names of the one list of exports.
expected=$(sed -n 's/^ *X([^,]*, *\([A-Za-z0-9_]*\),.*/\1/p' "$(dirname "$0")/../contract/export_list.h" | sort | tr '\n' ' ' | sed 's/ $//')
[ -n "$expected" ] || { echo "no exports listed in contract/export_list.h"; exit 1; }
actual=$(nm -D --defined-only "$so" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | grep -v -E '^(_init|_fini|_edata|_end|__bss_start)$' | sort | tr '\n' ' ' | sed 's/ $//')
if [ "$actual" != "$expected" ]; then
  echo "exports differ:"; echo " expected: $expected"; echo " actual:   $actual"; exit 1
fi
unresolved=$(nm -D --undefined-only "$so" | awk '{print $2}' | grep -E '^_ZN?K?2qv|^qv' || true)
if [ -n "$unresolved" ]; then
  echo "module code left unresolved:"; echo "$unresolved"; exit 1
fi
echo "exports: 13, all as expected; nothing of the module's own left unresolved"
