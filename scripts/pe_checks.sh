#!/usr/bin/env bash
# What the checks of our Windows files share: the check line printer and the rule that a file imports only from the
# system's own DLLs. Sourced by scripts/check_dll.sh and scripts/check_scr.sh.

allowed_imports="advapi32.dll gdi32.dll glu32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll opengl32.dll shell32.dll user32.dll winmm.dll"

failures=0
# Prints "ok WHAT" when OK is yes, else "FAIL WHAT: DETAIL" and counts the failure.
check() {
  local what=$1 ok=$2 detail=$3
  if [ "$ok" = yes ]; then
    echo "ok   $what"
  else
    echo "FAIL $what: $detail"
    failures=$((failures + 1))
  fi
}

# Checks the DLL names of objdump's headers (-p) against the system's own DLLs.
check_system_imports() {
  local headers=$1 imports outside="" dll_name ok
  imports=$(echo "$headers" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ' | sed 's/ $//')
  for dll_name in $imports; do
    case " $allowed_imports " in
      *" $dll_name "*) ;;
      *) outside="$outside $dll_name" ;;
    esac
  done
  [ -z "$outside" ] && ok=yes || ok=no
  check "imports only system DLLs ($imports)" $ok "also imports:$outside"
}
