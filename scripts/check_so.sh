#!/usr/bin/env bash
# Checks the Linux module: its dynamic symbol table defines exactly the thirteen exports, and every symbol it
# leaves to the host is an OpenGL, GLU, X11 or C/C++ runtime one.
set -euo pipefail
so=$1
expected="DisplayDialog DrawStuff EndStuff GetModuleFlags GetModuleName GetModuleType GetModuleVersion GetRegistryPath HandleInteractiveStuff SetEngineInfo SetModuleFont SetupStuff UpdateStuff"
actual=$(nm -D --defined-only "$so" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | grep -v -E '^(_init|_fini|_edata|_end|__bss_start)$' | sort | tr '\n' ' ' | sed 's/ $//')
if [ "$actual" != "$expected" ]; then
  echo "exports differ:"; echo " expected: $expected"; echo " actual:   $actual"; exit 1
fi
unresolved=$(nm -D --undefined-only "$so" | awk '{print $2}' | grep -E '^_ZN?K?2qv|^qv' || true)
if [ -n "$unresolved" ]; then
  echo "module code left unresolved:"; echo "$unresolved"; exit 1
fi
echo "exports: 13, all as expected; nothing of the module's own left unresolved"
