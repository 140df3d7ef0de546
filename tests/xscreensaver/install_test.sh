#!/usr/bin/env bash
# The installation as a screensaver hack: `cmake --install` into a scratch root and the Debian packages made by
# CPack both put every file in its place; Debian's own checkers (lintian, desktop-file-validate, mandoc) and
# XScreenSaver's DTD accept what the packages hold; the installed program finds its module and takes every
# argument the description can give it.
#   usage: install_test.sh BUILD_DIR SOURCE_DIR
# The DTD is read from the shared fixtures beside the repository; without them that check is skipped, saying so,
# except under CI (CI=true), where that is a failure.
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

need() {
  command -v "$1" >/dev/null || fail "$1 is missing (Debian package $2)"
  command -v "$1" >/dev/null
}

multiarch=$(gcc -print-multiarch 2>/dev/null)
moduledir=usr/lib/${multiarch:+$multiarch/}quorvain
expected=(
  usr/libexec/xscreensaver/quorvain
  "$moduledir/quorvain.glim"
  "$moduledir/readme.htm"
  "$moduledir/meadow.jpg"
  "$moduledir/quorvain_preview"
  usr/share/xscreensaver/config/quorvain.xml
  usr/share/applications/screensavers/quorvain.desktop
  usr/share/man/man6/quorvain.6.gz
  usr/share/doc/quorvain-screensaver/readme.htm
  usr/share/doc/quorvain-screensaver/copyright
  usr/share/doc/quorvain-screensaver/changelog.Debian.gz
  usr/share/doc/quorvain-screensaver-preview/copyright
  usr/share/doc/quorvain-screensaver-preview/changelog.Debian.gz
  etc/pam.d/quorvain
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
  grep -qx 'OnlyShowIn=MATE;' "$desktop" || fail "$what: the entry is not limited to the desktops that list hacks"
  # `quorvain` by name, as the package's description and the idle daemons of Wayland sessions call it.
  local link=$root/usr/bin/quorvain
  [ -L "$link" ] && [[ $(readlink "$link") != /* ]] || fail "$what: usr/bin/quorvain is not a relative link"
  local found
  found=$(PATH=$root/usr/bin command -v quorvain) || fail "$what: quorvain is not found on PATH"
  if [ -n "$found" ]; then
    grep -q -- '--config' <<<"$(env -u DISPLAY "$found" --help 2>&1)" || fail "$what: quorvain --help from PATH says nothing of --config"
  fi
}

# 1. cmake --install into a scratch root.
DESTDIR=$scratch/root cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1 || fail "cmake --install: $(tail -3 "$scratch/install.log")"
check_tree "$scratch/root" "cmake --install"

# 2. The Debian packages hold the same files between them, and pass Debian's own checks.
if command -v cpack >/dev/null && command -v dpkg-deb >/dev/null; then
  if (cd "$build" && cpack -G DEB -B "$scratch/package" >"$scratch/cpack.log" 2>&1); then
    hack_deb=$(ls "$scratch"/package/quorvain-screensaver_*.deb 2>/dev/null | head -1)
    preview_deb=$(ls "$scratch"/package/quorvain-screensaver-preview_*.deb 2>/dev/null | head -1)
    if [ -n "$hack_deb" ] && [ -n "$preview_deb" ]; then
      for deb in "$hack_deb" "$preview_deb"; do dpkg-deb -x "$deb" "$scratch/unpacked"; done
      check_tree "$scratch/unpacked" "the Debian packages"
      diff <(cd "$scratch/root" && find . -type f | sort) <(cd "$scratch/unpacked" && find . -type f | sort) >/dev/null ||
        fail "the packages and cmake --install put different files"
      version=$(dpkg-deb -f "$hack_deb" Version)
      [[ $version == *-* ]] || fail "the version $version has no Debian revision"
      zcat "$scratch/unpacked/usr/share/doc/quorvain-screensaver/changelog.Debian.gz" | head -1 |
        grep -qF "quorvain-screensaver ($version)" || fail "the changelog's latest entry is not version $version"
      # The offscreen renderer is linked only by the preview; the screensaver loads it when asked to, if at all.
      dpkg-deb -f "$hack_deb" Depends | grep -q osmesa && fail "the screensaver depends on the offscreen renderer"
      dpkg-deb -f "$preview_deb" Depends | grep -q 'quorvain-screensaver (= ' ||
        fail "the preview does not depend on the screensaver of its own version"
      # Every relation can be met on this machine's release: some alternative of each is ours or a real package
      # (not a name that only some other package provides) in this machine's lists.
      if apt-cache show xscreensaver >/dev/null 2>&1; then
        for field in Depends Recommends Suggests; do
          IFS=, read -ra relations <<<"$(dpkg-deb -f "$hack_deb" "$field")"
          for relation in "${relations[@]}"; do
            met=false
            IFS='|' read -ra alternatives <<<"$relation"
            for alternative in "${alternatives[@]}"; do
              name=$(awk '{print $1}' <<<"$alternative")
              # Our own packages come with these.
              [[ $name == quorvain-* ]] && met=true
              [ -n "$name" ] && apt-cache show "$name" >/dev/null 2>&1 && met=true
            done
            $met || fail "$field: no package of '$relation' is in this machine's package lists"
          done
        done
      else
        echo "no package lists here: the package's relations are not checked against them"
      fi
      if need lintian lintian; then
        # Any error or warning fails; information and overrides do not, except the hardening tags, which are
        # information alone.
        lintian --fail-on error,warning --display-info --no-tag-display-limit "$hack_deb" "$preview_deb" \
          >"$scratch/lintian.log" 2>&1 || fail "lintian: $(grep -v 'root privileges' "$scratch/lintian.log")"
        grep -q 'hardening-' "$scratch/lintian.log" && fail "lintian: $(grep 'hardening-' "$scratch/lintian.log")"
      fi
      # Built as this release builds its programs: every shipped ELF file read for fortified calls, the stack
      # protector, full RELRO with immediate binding and PIE for the programs; the code-generation flags this
      # release's dpkg-buildflags give (Debian 13 adds stack clash and control-flow protection) each in what the
      # compiler recorded of the program's build. Control-flow protection shows in a program only where the C
      # library's start files carry its marking, which neither release's do, so it is read in the binaries only
      # where they do.
      if need hardening-check devscripts; then
        cf=(--nocfprotection)
        # (its --help ends in failure, so the text is taken before it is searched)
        grep -q -- --nobranchprotection <<<"$(hardening-check --help 2>&1)" && cf+=(--nobranchprotection)
        readelf -n "$(gcc -print-file-name=Scrt1.o)" 2>/dev/null | grep -q 'IBT' &&
          grep -q -- -fcf-protection <<<"$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CFLAGS)" && cf=()
        for elf in usr/libexec/xscreensaver/quorvain "$moduledir/quorvain.glim" "$moduledir/quorvain_preview"; do
          hardening-check --quiet "${cf[@]}" "$scratch/unpacked/$elf" >"$scratch/hardening.log" 2>&1 ||
            fail "hardening-check $elf: $(cat "$scratch/hardening.log")"
          readelf -d "$scratch/unpacked/$elf" | grep -q 'FLAGS.*BIND_NOW' || fail "$elf is not bound at once (-z now)"
        done
        readelf -h "$scratch/unpacked/usr/libexec/xscreensaver/quorvain" | grep -q 'DYN (Position-Independent' ||
          fail "the program is not position-independent"
        producer=$(readelf --debug-dump=info "$build/quorvain" 2>/dev/null | grep -m1 DW_AT_producer)
        for flag in $(DEB_BUILD_MAINT_OPTIONS="hardening=+all reproducible=-fixfilepath,-fixdebugpath" \
          dpkg-buildflags --get CXXFLAGS 2>/dev/null); do
          case $flag in
            -f*) grep -q -- "${flag%%=*}" <<<"$producer" || fail "the program was not compiled with $flag" ;;
          esac
        done
      fi
      if need desktop-file-validate desktop-file-utils; then
        desktop-file-validate --no-hints "$scratch/unpacked/usr/share/applications/screensavers/quorvain.desktop" \
          >"$scratch/desktop.log" 2>&1 && [ ! -s "$scratch/desktop.log" ] ||
          fail "desktop-file-validate: $(cat "$scratch/desktop.log")"
      fi
      if need mandoc mandoc; then
        mandoc -Tlint -W warning "$scratch/unpacked/usr/share/man/man6/quorvain.6.gz" >"$scratch/mandoc.log" 2>&1 ||
          fail "mandoc -Tlint: $(cat "$scratch/mandoc.log")"
        # Every option the program lists is in its manual page.
        page=$(zcat "$scratch/unpacked/usr/share/man/man6/quorvain.6.gz" | sed 's/\\-/-/g')
        for option in $("$scratch/root/usr/libexec/xscreensaver/quorvain" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
          grep -qF -- "$option" <<<"$page" || fail "the manual page does not describe $option"
        done
      fi
    else
      fail "cpack made no quorvain-screensaver and quorvain-screensaver-preview packages: $(ls "$scratch/package")"
    fi
  else
    fail "cpack -G DEB: $(tail -5 "$scratch/cpack.log")"
  fi
else
  echo "no cpack or dpkg-deb here: the Debian packages are not checked"
fi

# 3. The settings description.
xml=$source/programs/xscreensaver/quorvain.xml
if command -v xmllint >/dev/null; then
  xmllint --noout "$xml" || fail "quorvain.xml is not well-formed"
  dtd=$source/../shared/fixtures/xscreensaver/xss.dtd
  if [ -f "$dtd" ]; then
    xmllint --noout --dtdvalid "$dtd" "$xml" || fail "quorvain.xml is not valid against XScreenSaver's DTD"
  elif [ "${CI:-}" = true ]; then
    fail "the shared fixtures are missing: $dtd (CI=true: they are required)"
  else
    echo "SKIPPED: no shared fixtures at $dtd: the description is not checked against XScreenSaver's DTD"
  fi
  query() { xmllint --xpath "$1" "$xml" 2>/dev/null; }
  [ "$(query 'string(/screensaver/@name)')" = quorvain ] || fail "the description is not named quorvain"
  [ "$(query 'string(//command/@arg)')" = --root ] || fail "the command does not say --root"
  for id in rabbits:10:50 rabbitsize:50:150 footprints:0:10000; do
    IFS=: read -r name low high <<<"$id"
    [ "$(query "string(//number[@id='$name']/@low)")" = "$low" ] || fail "$name: low is not $low"
    [ "$(query "string(//number[@id='$name']/@high)")" = "$high" ] || fail "$name: high is not $high"
  done
  # The description as xfce4-screensaver's dialog reads it (src/xfce4-screensaver-configure.py in its public
  # source), rule by rule, beside XScreenSaver's reading (driver/demo-Gtk-conf.c):
  # - An element without a `type` attribute becomes a checkbox when it has an argument, and a file chooser only
  #   when its id is "file": a folder field with any other id is a checkbox writing "--folder 1".
  for id in $(query '//file/@id' | grep -o '"[^"]*"' | tr -d '"'); do
    [ "$id" = file ] || fail "the file field '$id' shows as a checkbox in xfce4-screensaver (its id must be 'file')"
  done
  [ "$(query 'count(//file)')" = "$(query "count(//file[@id='file'])")" ] || fail "a file field without the id 'file'"
  # - `convert` is not read there, so an inverted slider runs backwards: none may rely on it.
  [ "$(query 'count(//*[@convert])')" = 0 ] || fail "a slider relies on convert=\"invert\", which xfce4-screensaver ignores"
  # - A slider's value of 0 is left off the command line (`value not in ("", False)`), so the pause never starts
  #   at 0, where the host's default would take its place.
  [ "$(query "string(//number[@id='delay']/@low)")" -gt 0 ] || fail "the pause slider starts at 0"
  # - Its command line is the desktop entry's Exec and the arguments its dialog writes, never the <command>
  #   elements; it writes every slider. So one slider whose value is never 0 carries --no-stored-settings, after
  #   its value, where XScreenSaver (which matches "SWITCH %" on the switch and the value and reads the next word
  #   on its own) takes the switch for the <command> element that says the same.
  carrier=$(query '//number[contains(@arg, "--no-stored-settings")]/@arg' | grep -o '"[^"]*"' | tr -d '"' | head -1)
  [[ $carrier =~ ^--[a-z-]+\ %\ --no-stored-settings$ ]] ||
    fail "no slider carries --no-stored-settings after its value for xfce4-screensaver (found '$carrier')"
  carrier_low=$(query "string(//number[contains(@arg, '--no-stored-settings')]/@low)")
  [ "${carrier_low:-0}" -gt 0 ] || fail "the slider that carries --no-stored-settings can be 0, and then is left off"
  [ "$(query "count(//command[@arg='--no-stored-settings'])")" = 1 ] ||
    fail "XScreenSaver's command line does not carry --no-stored-settings"
  # - The drop-down's entries are keyed by id, and XScreenSaver's default is the first option without arg-set.
  [ "$(query 'count(//select/option[not(@id)])')" = 0 ] || fail "a drop-down option has no id"
  [ "$(query 'count(//select/option[1][@arg-set])')" = 0 ] || fail "the first drop-down option is not the default"
  # Every XScreenSaver description ends with who wrote the hack and when.
  query 'string(//_description)' | sed '/^[[:space:]]*$/d' | tail -1 |
    grep -Eq '^Written by [^;]+; [0-9]{4}\.$' || fail "the description does not end in 'Written by ...; YEAR.'"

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
