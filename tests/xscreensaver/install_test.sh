#!/usr/bin/env bash
# The installation as a screensaver hack: `cmake --install` into a scratch root and the Debian package made by
# CPack both put every file in its place; the hack's settings description is well-formed XML; the installed
# program finds its module and takes every argument the description can give it.
#   usage: install_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$1
source=$2
scratch=$(mktemp -d /tmp/quorvain-install-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

expected=(
  usr/libexec/xscreensaver/quorvain
  usr/lib/quorvain/quorvain.glim
  usr/lib/quorvain/readme.htm
  usr/share/xscreensaver/config/quorvain.xml
  usr/share/applications/screensavers/quorvain.desktop
  usr/share/man/man6/quorvain.6
  usr/share/doc/quorvain-screensaver/readme.htm
)
check_tree() {
  local root=$1 what=$2 f
  for f in "${expected[@]}"; do
    [ -f "$root/$f" ] || fail "$what: $f is missing"
  done
  [ -x "$root/usr/libexec/xscreensaver/quorvain" ] || fail "$what: the program is not executable"
  local desktop=$root/usr/share/applications/screensavers/quorvain.desktop
  grep -qx 'Exec=/usr/libexec/xscreensaver/quorvain --root' "$desktop" || fail "$what: Exec is not the absolute hack path"
  grep -qx 'TryExec=/usr/libexec/xscreensaver/quorvain' "$desktop" || fail "$what: TryExec is not the absolute hack path"
  grep -qx 'Categories=Screensaver;' "$desktop" || fail "$what: the entry is not in the Screensaver category"
}

# 1. cmake --install into a scratch root.
DESTDIR=$scratch/root cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1 || fail "cmake --install: $(tail -3 "$scratch/install.log")"
check_tree "$scratch/root" "cmake --install"

# 2. The Debian package holds the same files.
if command -v cpack >/dev/null && command -v dpkg-deb >/dev/null; then
  if (cd "$build" && cpack -G DEB -B "$scratch/package" >"$scratch/cpack.log" 2>&1); then
    deb=$(ls "$scratch"/package/*.deb 2>/dev/null | head -1)
    if [ -n "$deb" ]; then
      dpkg-deb -x "$deb" "$scratch/unpacked"
      check_tree "$scratch/unpacked" "the Debian package"
      dpkg-deb -f "$deb" Package | grep -qx quorvain-screensaver || fail "the package is not called quorvain-screensaver"
      diff <(cd "$scratch/root" && find . -type f | sort) <(cd "$scratch/unpacked" && find . -type f | sort) >/dev/null ||
        fail "the package and cmake --install put different files"
    else
      fail "cpack made no .deb"
    fi
  else
    fail "cpack -G DEB: $(tail -5 "$scratch/cpack.log")"
  fi
else
  echo "no cpack or dpkg-deb here: the Debian package is not checked"
fi

# 3. The settings description.
xml=$source/player/xscreensaver/quorvain.xml
if command -v xmllint >/dev/null; then
  xmllint --noout "$xml" || fail "quorvain.xml is not well-formed"
  query() { xmllint --xpath "$1" "$xml" 2>/dev/null; }
  [ "$(query 'string(/screensaver/@name)')" = quorvain ] || fail "the description is not named quorvain"
  [ "$(query 'string(//command/@arg)')" = --root ] || fail "the command does not say --root"
  for id in rabbits:10:50 rabbitsize:50:150 footprints:0:10000; do
    IFS=: read -r name low high <<<"$id"
    [ "$(query "string(//number[@id='$name']/@low)")" = "$low" ] || fail "$name: low is not $low"
    [ "$(query "string(//number[@id='$name']/@high)")" = "$high" ] || fail "$name: high is not $high"
  done
  [ "$(query "string(//number[@id='delay']/@convert)")" = invert ] || fail "the speed slider is not inverted"
  [ -n "$(query 'string(//_description)')" ] || fail "no description"

  # 4. Every argument the description can put on the command line, run by the installed program: numbers at
  # their low, default and high values, every option of the select, the folder chooser, the boolean.
  args=()
  while read -r line; do args+=("$line"); done < <(
    query '//number' | grep -o '<number[^>]*>' | while read -r n; do
      arg=$(sed -n 's/.* arg="\([^"]*\)".*/\1/p' <<<"$n")
      for attr in low default high; do
        value=$(sed -n "s/.* $attr=\"\\([^\"]*\\)\".*/\\1/p" <<<"$n")
        echo "${arg/\%/$value}"
      done
    done
    query '//@arg-set' | grep -o '"[^"]*"' | tr -d '"'
    query '//file/@arg' | grep -o '"[^"]*"' | tr -d '"' | sed "s|%|$source/resources|"
    query '//command/@arg' | grep -o '"[^"]*"' | tr -d '"'
  )
  [ ${#args[@]} -ge 14 ] || fail "only ${#args[@]} arguments found in the description"
  program=$scratch/root/usr/libexec/xscreensaver/quorvain
  for a in "${args[@]}"; do
    # --root needs a display; the others draw two frames offscreen.
    target=(--offscreen)
    [ "$a" = --root ] && continue
    read -ra words <<<"$a"
    if ! out=$(env -u DISPLAY HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" \
        "$program" "${target[@]}" --frames 2 --size 64x48 --screen "$source/resources/desktop.jpg" "${words[@]}" 2>&1); then
      fail "the installed program refused '$a': $out"
    fi
  done
  [ ! -e "$scratch/config/quorvain/registry.reg" ] || fail "a run with settings switches wrote the user's settings"
else
  fail "xmllint is missing (Debian package libxml2-utils)"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "installation, package and description: all in place"
