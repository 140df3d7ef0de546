#!/usr/bin/env bash
# The Windows tests: a Windows build of the module, its test host, the screensaver program and the test programs
# under wine, on a private X display with one fresh wine prefix for the whole run (scripts/wine_env.sh). The i686
# build (the shipped files) runs in a 32-bit prefix, the x86-64 build in a 64-bit one. Ends with 'N passed, N failed'.
#
# Usage: tests/wine/run_tests.sh [BUILD_DIR [LINUX_DRAWS_PROGRAM [LINUX_WORLDRUN_PROGRAM [PARTS]]]]
#   BUILD_DIR                the win32 or win64 preset's build (default build/win64)
#   LINUX_DRAWS_PROGRAM      the Linux build's quorvain_draws, to compare random draws with (the case is reported as
#                            failed without it)
#   LINUX_WORLDRUN_PROGRAM   the Linux build's quorvain_worldrun, to compare worlds with (default: beside the draws
#                            program; the case is reported as failed without it)
#   PARTS                    which cases: "all" (default), or some of "module host settings draws world scr
#                            installer monitors" separated by commas; "all" takes monitors only for an x86-64 build;
#                            "dialog" is the settings dialog's cases of "module" alone;
#                            "contract" is the first run of "host" alone (the exports, set-up stages, grab handshake,
#                            EndStuff and the set-up after it)
#
# "frame" draws the seed 7 frame that "host" draws too and compares it with another build's; "all" takes it only
# when there is another build's frame to compare with (QUORVAIN_WINE_COMPARE_FRAME).
#
# Environment: QUORVAIN_WINE_KEEP_FRAME=DIR keeps that frame of "host" in DIR; QUORVAIN_WINE_COMPARE_FRAME=DIR is
# where "frame" finds the other build's.
#
# Where the kernel has no 32-bit support, a 32-bit build runs under qemu's i386 emulator (scripts/wine_env.sh), where
# every program draws several times slower: there "world" makes one world, not two.
#
# Exits with status 3, after a line starting 'no 32-bit wine:', when a 32-bit build is given and this machine can
# run neither 32-bit programs nor the emulator.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/win64}" && pwd)
linux_draws=${2:-}
linux_worldrun=${3:-}
parts=",${4:-all},"
if [ -z "$linux_worldrun" ] && [ -n "$linux_draws" ]; then linux_worldrun=$(dirname "$linux_draws")/quorvain_worldrun; fi
. "$root/scripts/wine_env.sh"
part() { [[ $parts == *,all,* || $parts == *",$1,"* ]]; }

module=$build/quorvain.glim
host=$build/tests/wine/quorvain_test_host.exe
scr=$build/quorvain.scr
setup=$build/quorvain-setup.exe
wintests=$build/tests/wine/quorvain_wintests.exe
dialog_wintests=$build/tests/wine/quorvain_dialog_wintests.exe
picture_wintests=$build/tests/wine/quorvain_picture_wintests.exe
scr_wintests=$build/tests/wine/quorvain_scr_wintests.exe
win_draws=$build/tests/parity/quorvain_draws.exe
win_worldrun=$build/tests/parity/quorvain_worldrun.exe
settings_key='HKCU\Software\Plinthwork\Quorvain'
arch=win32
[[ $(file -b "$module" 2>/dev/null) == PE32+* ]] && arch=win64
[ "$arch" = win32 ] && wine_env_isolate_i386 "$0" "$@"

passed=0
failed=0
problems=()
# Notes a problem of the current case when the condition (a test expression's status) is false.
expect() {
  local status=$1 what=$2
  [ "$status" -eq 0 ] || problems+=("$what")
}
# Ends a case: passed when it noted no problem.
finish() {
  local name=$1
  if [ ${#problems[@]} -eq 0 ]; then
    passed=$((passed + 1))
    echo "ok $name"
  else
    failed=$((failed + 1))
    echo "FAIL $name"
    printf '  %s\n' "${problems[@]}"
  fi
  problems=()
}

for f in "$module" "$host" "$scr" "$wintests" "$dialog_wintests" "$picture_wintests" "$scr_wintests" "$win_draws" \
  "$win_worldrun"; do
  [ -f "$f" ] || { echo "missing $f (build the $arch preset first)"; echo "0 passed, 1 failed"; exit 1; }
done

start=$(date +%s)
if ! wine_env_start "$arch"; then
  if [ "$arch" = win32 ]; then
    echo "no 32-bit wine: $wine_env_failure"
    exit 3
  fi
  echo "cannot set up wine: $wine_env_failure"
  echo "0 passed, 1 failed"
  exit 1
fi
ready=$(date +%s)
echo "$arch wine prefix and display ready in $((ready - start)) s (DISPLAY=$DISPLAY${wine_env_emulated:+, under the i386 emulator}), testing $build"
work=$(dirname "$WINEPREFIX")/work
mkdir -p "$work"
# The test programs wait that many times longer for what they watch.
[ -n "$wine_env_emulated" ] && export QUORVAIN_WINE_PATIENCE=${QUORVAIN_WINE_PATIENCE:-10}

# Windows names for the files of this run: the Linux root is drive Z: under wine.
winpath() { echo "Z:$1" | tr '/' '\\'; }
reg_clear() { wine_run reg delete "$settings_key" /f >/dev/null 2>&1 || true; }

# Runs the host in test mode: run_host NAME [options]; its output goes to $work/NAME.txt, its status to
# $work/NAME.status.
run_host() {
  local name=$1
  shift
  (cd "$work" && wine_run "$(winpath "$host")" --module "$(winpath "$module")" --report "$@") >"$work/$name.txt"
  echo $? >"$work/$name.status"
}
# The value of key=VALUE on the first line of FILE that starts with PREFIX.
field() {
  local file=$1 prefix=$2 key=$3
  grep -m1 "^$prefix" "$file" | grep -o " $key=[^ ]*" | head -n1 | cut -d= -f2-
}

# --- the programs of the run ------------------------------------------------------------------------------------

# Runs a program of cases (one 'ok NAME' or 'FAIL NAME' line each, with indented details); each case counts here.
run_case_program() {
  local name=$1
  shift
  wine_run "$@" >"$work/$name.txt"
  local status=$?
  local line
  while IFS= read -r line; do
    case $line in
      "ok "*) passed=$((passed + 1)); echo "$line" ;;
      "FAIL "*) failed=$((failed + 1)); echo "$line" ;;
      "  "*) echo "$line" ;;
    esac
  done <"$work/$name.txt"
  if [ "$status" -ne 0 ] && ! grep -q '^FAIL ' "$work/$name.txt"; then
    problems+=("$name ended with status $status without naming a failed case")
    finish "$name cases ran to the end"
  fi
}

# --- the module's own cases: platform layer, settings dialog, pictures ------------------------------------------

# The settings dialog, opened through the module's DisplayDialog and driven by a timer inside its modal loop.
cases_dialog() {
run_case_program quorvain_dialog_wintests "$(winpath "$dialog_wintests")" "$(winpath "$module")"
}

cases_module() {
# The platform layer's own cases.
run_case_program quorvain_wintests "$(winpath "$wintests")"
cases_dialog
# Its picture and its labels again where the dialog comes out larger and smaller in pixels: at 125 %, 150 % and
# 75 % scaling.
for dpi in 120 144 72; do
  wine_run reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d $dpi /f >/dev/null
  run_case_program "quorvain_dialog_wintests-$dpi" "$(winpath "$dialog_wintests")" "$(winpath "$module")" picture
done
wine_run reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1
# The picture loaders and background sources against the system's picture services.
run_case_program quorvain_picture_wintests "$(winpath "$picture_wintests")"
}

# --- the exports, as a host sees them ----------------------------------------------------------------------------

cases_contract() {
reg_clear
run_host grab --size 1024x768 --frames 5 --frame-rate 30 --seed 12345 --out "$(winpath "$work/frames")"
out=$work/grab.txt

[ "$(cat "$work/grab.status")" = 0 ]; expect $? "the host ended with status $(cat "$work/grab.status"), not 0"
identity=$(grep -m1 '^identity' "$out")
[[ $identity == *' name="Quorvain Screensaver" nameBytes=21 nameTerminated=1 '* ]]
expect $? "GetModuleName: $identity"
[[ $identity == *' registry="Quorvain" registryBytes=9 registryTerminated=1 '* ]]
expect $? "GetRegistryPath: $identity"
[[ $identity == *' version=1 type=0 flags=1 interactive=0'* ]]
expect $? "version, type, flags, HandleInteractiveStuff: $identity"
finish "exports give the module's identity answers"

# --- the stage sequence ------------------------------------------------------------------------------------------

results=$(grep '^setup call=' "$out" | sed 's/.* result=\([01]\).*/\1/' | tr -d '\n')
[ "$results" = 00001 ]; expect $? "SetupStuff answered $results, expected false four times and then true"
[ "$(grep -c '^messagebox' "$out")" = 0 ]; expect $? "set-up reported: $(grep '^messagebox' "$out" | head -n2)"
grep -q '^setup after end result=1$' "$out"; expect $? "SetupStuff after EndStuff did not answer true at once"
[ "$(grep -c '^frame ' "$out")" = 5 ]; expect $? "$(grep -c '^frame ' "$out") frames drawn, expected 5"
finish "SetupStuff answers false four times, then true, also after EndStuff"

# --- the grab handshake ------------------------------------------------------------------------------------------

# With BGType 0 the window leaves the screen in stage 0 and stays away through set-up; DrawStuff draws nothing
# twice and brings it back where it was, the origin, at its third call.
screen=$(grep -m1 '^screen=' "$out" | cut -d= -f2)
away="${screen%x*},${screen#*x}"
for call in 1 2 3 4 5; do
  w=$(field "$out" "setup call=$call " window)
  [ "$w" = "$away" ]; expect $? "after SetupStuff call $call the window is at $w, expected $away (off a $screen screen)"
done
for frame in 0 1 2 3 4; do
  drew=$(field "$out" "frame index=$frame " drew)
  w=$(field "$out" "frame index=$frame " window)
  if [ "$frame" -lt 2 ]; then
    [ "$drew" = 0 ] && [ "$w" = "$away" ]
    expect $? "DrawStuff call $((frame + 1)): drew=$drew window=$w, expected nothing drawn and the window away"
  else
    [ "$drew" = 1 ] && [ "$w" = 0,0 ]
    expect $? "DrawStuff call $((frame + 1)): drew=$drew window=$w, expected a frame and the window at 0,0"
  fi
done
[ -s "$work/frames/frame00002.png" ] && [ -s "$work/frames/frame00004.png" ]
expect $? "the host wrote no PNG frames"
finish "grab handshake: window away through set-up, two frames skipped, back at 0,0 on the third"
if [ -n "${QUORVAIN_WINE_FRAMES:-}" ]; then
  mkdir -p "$QUORVAIN_WINE_FRAMES" && cp "$work"/frames/*.png "$QUORVAIN_WINE_FRAMES"/ 2>/dev/null
fi
}

# Two seconds of scene on a plain floor, rabbits in view by then: run_seeded NAME SEED writes its last frame,
# frame00059.png, to $work/NAME.
run_seeded() {
  run_host "$1" --size 320x240 --frames 60 --frame-rate 30 --seed "$2" --every 59 --out "$(winpath "$work/$1")"
}

cases_host() {
# --- the other backgrounds never move the window -----------------------------------------------------------------

for bg_type in 1 3; do
  reg_clear
  wine_run reg add "$settings_key" /v BGType /t REG_DWORD /d $bg_type /f >/dev/null
  run_host "bg$bg_type" --size 320x240 --frames 3 --frame-rate 30 --seed 1
  out=$work/bg$bg_type.txt
  moved=$(grep -E '^(setup call|frame index)=' "$out" | grep -v ' window=0,0 ' | head -n1)
  [ -z "$moved" ]; expect $? "the window moved: $moved"
  [ "$(grep -c '^frame index=[0-9]* drew=1' "$out")" = 3 ]
  expect $? "not every frame drew: $(grep '^frame' "$out" | tr '\n' ';')"
  finish "BGType $bg_type: the window stays and every frame draws"
done

# --- the host's seed reaches the module ----------------------------------------------------------------------------

# The module seeds its generator from the clock its host exports: the same seed gives the same scene, frame for
# frame; another seed another scene.
reg_clear
wine_run reg add "$settings_key" /v BGType /t REG_DWORD /d 3 /f >/dev/null
for run in first:7 again:7 other:8; do
  run_seeded "seed-${run%:*}" "${run#*:}"
done
last=frame00059.png
[ -s "$work/seed-first/$last" ] && [ -s "$work/seed-again/$last" ] && [ -s "$work/seed-other/$last" ]
expect $? "the runs wrote no frame $last"
cmp -s "$work/seed-first/$last" "$work/seed-again/$last"; expect $? "seed 7 twice: the last frames differ"
! cmp -s "$work/seed-first/$last" "$work/seed-other/$last"; expect $? "seeds 7 and 8: the last frames are the same"
finish "the host's seed reaches the module: the same seed draws the same frames"
if [ -n "${QUORVAIN_WINE_FRAMES:-}" ]; then
  mkdir -p "$QUORVAIN_WINE_FRAMES" && cp "$work/seed-first/$last" "$QUORVAIN_WINE_FRAMES/seed7-$last" &&
    cp "$work/seed-other/$last" "$QUORVAIN_WINE_FRAMES/seed8-$last"
fi
if [ -n "${QUORVAIN_WINE_KEEP_FRAME:-}" ]; then
  mkdir -p "$QUORVAIN_WINE_KEEP_FRAME" && cp "$work/seed-first/$last" "$QUORVAIN_WINE_KEEP_FRAME/seed7-$last"
fi

# --- a quit request ends the host's loop -------------------------------------------------------------------------

# Given an instance that holds none of the module's resources, set-up fails: one "Error!" box, which names the
# missing model (the world that could not be populated adds no second box), then a quit request that ends the
# host's loop long before its 50 frames.
reg_clear
run_host quit --size 320x240 --frames 50 --frame-rate 30 --instance host
out=$work/quit.txt
[ "$(cat "$work/quit.status")" = 3 ]; expect $? "the host ended with status $(cat "$work/quit.status"), not 3"
box=$(grep -m1 '^messagebox' "$out")
[[ $box == 'messagebox caption="Error!" '*' buttons=1 owner=0 '* ]]; expect $? "the box: ${box:-none}"
grep -q '^messagebox caption="Error!" text="Failed to load resource!"' "$out"
expect $? "no \"Failed to load resource!\" box"
boxes=$(grep -c '^messagebox' "$out")
[ "$boxes" -eq 1 ]; expect $? "$boxes boxes for one failure"
frames=$(grep -c '^frame ' "$out")
[ "$frames" -lt 50 ]; expect $? "the loop ran all $frames frames"
grep -q '(the module asked to quit)' "$out"; expect $? "the host did not see the quit request"
finish "a failed set-up shows an Error! box and its quit request ends the host's loop"

# --- frames go where the host was asked to put them ---------------------------------------------------------------

# A relative --out names a folder of the place the host started in, also with the random-picture background; every
# frame the host reports written is there.
mkdir -p "$work/relative/pictures"
cp "$root/resources/desktop.jpg" "$work/relative/pictures/"
reg_clear
wine_run reg add "$settings_key" /v BGType /t REG_DWORD /d 2 /f >/dev/null
wine_run reg add "$settings_key" /v BGPath /t REG_SZ /d "$(winpath "$work/relative/pictures")" /f >/dev/null
(cd "$work/relative" && wine_run "$(winpath "$host")" --module "$(winpath "$module")" --size 320x240 --frames 4 \
  --frame-rate 30 --seed 3 --out frames) >"$work/relative.txt"
status=$?
[ "$status" = 0 ]; expect $? "the host ended with status $status"
written=$(ls "$work/relative/frames" 2>/dev/null | grep -c '^frame0000[0-3]\.png$')
[ "$written" = 4 ]; expect $? "$written of 4 frames in the folder named by the relative --out"
grep -q 'frames written to' "$work/relative.txt"; expect $? "the host did not report the frames written"
finish "a relative --out keeps its folder with the random-picture background"
}

# --- one frame, the same from either build -------------------------------------------------------------------------

# The other build's frame from the same seed (QUORVAIN_WINE_COMPARE_FRAME): the calls through the exports, the
# scene's arithmetic and Mesa's rasterizer must come out the same whatever the build's word size.
cases_frame() {
reg_clear
wine_run reg add "$settings_key" /v BGType /t REG_DWORD /d 3 /f >/dev/null
run_seeded frame 7
local theirs=${QUORVAIN_WINE_COMPARE_FRAME:-}/seed7-frame00059.png ours=$work/frame/frame00059.png
if [ -z "${QUORVAIN_WINE_COMPARE_FRAME:-}" ] || [ ! -s "$theirs" ]; then
  problems+=("no frame of the other build to compare with (${QUORVAIN_WINE_COMPARE_FRAME:-QUORVAIN_WINE_COMPARE_FRAME not set})")
elif [ ! -s "$ours" ]; then
  problems+=("the host wrote no frame00059.png (status $(cat "$work/frame.status"))")
else
  local differing
  differing=$(compare -metric AE "$theirs" "$ours" null: 2>&1)
  [ "$differing" = 0 ]; expect $? "$differing pixels of 76800 differ from the other build's frame"
  # A frame with nothing on it would compare equal too.
  local colours
  colours=$(identify -format '%k' "$ours")
  [ "$colours" -gt 16 ]; expect $? "the frame shows only $colours colours: no scene"
fi
if [ -n "${QUORVAIN_WINE_FRAMES:-}" ]; then
  mkdir -p "$QUORVAIN_WINE_FRAMES" && cp "$ours" "$QUORVAIN_WINE_FRAMES/$arch-seed7-frame00059.png" 2>/dev/null
fi
finish "frame 59 from seed 7 is the other build's, pixel for pixel"
}

# --- the settings in wine's registry -----------------------------------------------------------------------------

cases_settings() {
# Values put in with the system's registry tool are what LoadSettings reads.
mkdir -p "$WINEPREFIX/drive_c/quorvain pictures"
: >"$WINEPREFIX/drive_c/quorvain pictures/meadow.JPG"
load_cases=(
  # NumRabbits NumFootprints RabbitSize BGType BGPath | expected BGPath, RabbitScale, BGType, current folder (the
  # one the program started in: a picture folder is checked, not entered)
  "17|1234|150|1|D:\\My Pictures|D:\\My Pictures\\|1.5|1|"
  "30|0|0|2|C:\\quorvain pictures|C:\\quorvain pictures\\|0|2|C:\\"
  "500|10000|100|2|C:\\no such folder|C:\\|1|1|C:\\"
)
for c in "${load_cases[@]}"; do
  IFS='|' read -r rabbits footprints size bg_type bg_path want_path want_scale want_type want_folder <<<"$c"
  reg_clear
  wine_run reg add "$settings_key" /v NumRabbits /t REG_DWORD /d "$rabbits" /f >/dev/null
  wine_run reg add "$settings_key" /v NumFootprints /t REG_DWORD /d "$footprints" /f >/dev/null
  wine_run reg add "$settings_key" /v RabbitSize /t REG_DWORD /d "$size" /f >/dev/null
  wine_run reg add "$settings_key" /v BGType /t REG_DWORD /d "$bg_type" /f >/dev/null
  wine_run reg add "$settings_key" /v BGPath /t REG_SZ /d "$bg_path" /f >/dev/null
  loaded=$( (cd "$WINEPREFIX/drive_c" && wine_run "$(winpath "$wintests")" load))
  want="NumFootprints=$footprints
NumRabbits=$rabbits
RabbitSize=$size
RabbitScale=$want_scale
BGType=$want_type
BGPath=$want_path"
  got=$(echo "$loaded" | grep -v '^CurrentFolder=')
  [ "$got" = "$want" ]; expect $? "stored $c: loaded $(echo "$got" | tr '\n' ' ')"
  if [ -n "$want_folder" ]; then
    folder=$(echo "$loaded" | sed -n 's/^CurrentFolder=//p')
    [ "${folder,,}" = "${want_folder,,}" ]; expect $? "stored $c: current folder $folder, expected $want_folder"
  fi
done
finish "LoadSettings reads what the registry tool stored"

# What SaveSettings writes, the registry tool reads back: five values, RabbitSize first and BGPath last.
reg_clear
saved=$(wine_run "$(winpath "$wintests")" save 44 4321 55 2 'E:\Some Pictures\')
order=$(echo "$saved" | sed -n 's/^write \([A-Za-z]*\) .*/\1/p' | tr '\n' ' ')
[ "$order" = "RabbitSize NumRabbits NumFootprints BGType BGPath " ]; expect $? "written in the order: $order"
echo "$saved" | grep -q '^write BGPath type=1 bytes=18$'; expect $? "BGPath not written as REG_SZ of 18 bytes: $saved"
[ "$(echo "$saved" | grep -c 'type=4 bytes=4$')" = 4 ]; expect $? "the numbers are not four 4-byte REG_DWORDs: $saved"
query=$(wine_run reg query "$settings_key")
values=$(echo "$query" | awk 'NF >= 3 && $2 ~ /^REG_/ {name=$1; type=$2; $1=""; $2=""; sub(/^ +/, ""); print name "=" type "=" $0}' | sort)
want_values="BGPath=REG_SZ=E:\\Some Pictures\\
BGType=REG_DWORD=0x2
NumFootprints=REG_DWORD=0x10e1
NumRabbits=REG_DWORD=0x2c
RabbitSize=REG_DWORD=0x37"
[ "$values" = "$want_values" ]; expect $? "reg query shows: $(echo "$values" | tr '\n' ' ')"
finish "SaveSettings writes five values, RabbitSize first and BGPath last, that the registry tool reads"

}

# --- the same draws on Linux and on Windows ----------------------------------------------------------------------

cases_draws() {
win=$(wine_run "$(winpath "$win_draws")" 12345 1000)
if [ -n "$linux_draws" ] && [ -x "$linux_draws" ]; then
  linux=$("$linux_draws" 12345 1000)
  [ "$(echo "$win" | wc -l)" = 1000 ]; expect $? "the Windows build printed $(echo "$win" | wc -l) draws"
  [ "$win" = "$linux" ]
  expect $? "the draws differ first at: $(diff <(echo "$linux") <(echo "$win") | head -n3 | tr '\n' ' ')"
else
  problems+=("no Linux draws program to compare with (${linux_draws:-none given})")
fi
finish "the Windows build makes the same 1000 draws from seed 12345 as the Linux build"

}

# --- the same world on Linux and on Windows ------------------------------------------------------------------------

cases_world() {
# From one seed and the same frame times (1/60 s) both builds must end with the same world after 3000 frames
# (50 seconds of scene, drawing included): every rabbit's state, clip, position, heading, body point, growth, skin
# and clip time to the bit, the footprint ring byte for byte, the camera and the generator's state. Each run prints
# hashes every 500 frames, so a difference shows when the two parted. The settings the runs read ask for no floor
# picture; the Linux runs read theirs from a hive of their own and go on beside the Windows ones.
world_runs=("12345 3000 30" "7 3000 50")
[ -n "$wine_env_emulated" ] && world_runs=("12345 3000 30")
reg_clear
wine_run reg add "$settings_key" /v BGType /t REG_DWORD /d 3 /f >/dev/null
linux_config=$work/linux-config
mkdir -p "$linux_config/quorvain"
printf 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Plinthwork\\Quorvain]\n"BGType"=dword:00000003\n' \
  >"$linux_config/quorvain/registry.reg"
linux_world_pid=""
if [ -n "$linux_worldrun" ] && [ -x "$linux_worldrun" ]; then
  (
    for run in "${world_runs[@]}"; do
      set -- $run
      XDG_CONFIG_HOME=$linux_config "$linux_worldrun" "$1" "$2" "$3" 500 >"$work/world-linux-$3.txt" \
        2>"$work/world-linux-$3.err"
      echo $? >"$work/world-linux-$3.status"
    done
  ) &
  linux_world_pid=$!
else
  problems+=("no Linux world run program to compare with (${linux_worldrun:-none given})")
fi
world_start=$(date +%s)
for run in "${world_runs[@]}"; do
  set -- $run
  (cd "$work" && wine_run "$(winpath "$win_worldrun")" "$1" "$2" "$3" 500) >"$work/world-win-$3.txt"
  echo $? >"$work/world-win-$3.status"
done
world_seconds=$(($(date +%s) - world_start))
[ -n "$linux_world_pid" ] && wait "$linux_world_pid"
for run in "${world_runs[@]}"; do
  set -- $run
  win_out=$work/world-win-$3.txt
  linux_out=$work/world-linux-$3.txt
  label="seed $1, $3 rabbits"
  [ "$(cat "$work/world-win-$3.status")" = 0 ]
  expect $? "$label: the Windows run ended with status $(cat "$work/world-win-$3.status")"
  # A world that never came alive would compare equal too: some rabbits must be in play and have left prints.
  in_play=$(grep -c '^rabbit [0-9]* state=[12] ' "$win_out")
  [ "$(grep -c '^rabbit ' "$win_out")" = "$3" ] && [ "$in_play" -gt 0 ] && ! grep -q '^footprints .* write=0 ' "$win_out"
  expect $? "$label: the Windows run shows no living world ($in_play rabbits in play)"
  [ -f "$work/world-linux-$3.status" ] || continue
  [ "$(cat "$work/world-linux-$3.status")" = 0 ]
  expect $? "$label: the Linux run ended with status $(cat "$work/world-linux-$3.status")"
  cmp -s "$linux_out" "$win_out"
  expect $? "$label: the worlds differ; Linux < > Windows: $(diff "$linux_out" "$win_out" | grep '^[<>]' | head -n2 | tr '\n' ' ')"
done
echo "  (the Windows world runs took ${world_seconds} s)"
seeds=$(for run in "${world_runs[@]}"; do echo "${run%% *}"; done | paste -sd, | sed 's/,/ and /g')
finish "the Windows build makes the same world as the Linux build: 3000 frames from seed${world_runs[1]:+s} $seeds"
}

# --- the screensaver program -------------------------------------------------------------------------------------

cases_scr() {
# Started as Windows starts it: /s over the desktop, /p in a parent window, /c and its dialog, other switches.
run_case_program quorvain_scr_wintests "$(winpath "$scr_wintests")" "$(winpath "$scr")"
}

# --- the installer -------------------------------------------------------------------------------------------------

# The picture beside the text of an installer page: SHOT is the installer's window, whose page starts with the
# picture at its top-left corner. Across, the picture ends where the page's white starts (a third of the way down);
# down, its last row is the last coloured pixel of the window's first column, below which lie only the grey lines
# and the button bar. Prints "WIDTH HEIGHT".
page_picture_size() {
  local shot=$1 width height across down
  read -r width height < <(identify -format '%w %h\n' "$shot")
  across=$(convert "$shot" -crop "${width}x1+0+$((height / 3))" +repage -depth 8 txt:- |
    awk -F'[ ,:()]+' '/^[0-9]/ && $3 == 255 && $4 == 255 && $5 == 255 { print $1; exit }')
  down=$(convert "$shot" -crop "1x${height}+0+0" +repage -depth 8 txt:- |
    awk -F'[ ,:()]+' '/^[0-9]/ && !($3 == $4 && $4 == $5) { last = $2 } END { if (last != "") print last + 1 }')
  [ -n "$across" ] && [ -n "$down" ] && echo "$across $down"
}

# Clicks through the installer's pages as a person does: the welcome page, Install, the finish page with "Make
# Quorvain Screensaver my screensaver" ticked as it comes, Finish. Each page's picture must be our installer.bmp
# at the size the page gives it (PSNR against a smooth resize of it, above 20 dB; NSIS's own artwork gives about
# 7). The window's screenshots go to $work/NAME-welcome.png and $work/NAME-finish.png.
installer_pages() {
  local name=$1 setup_file=$2
  local title='Quorvain Screensaver Setup' window="" i
  (wine_run "$(winpath "$setup_file")"; echo $? >"$work/$name.status") &
  local setup_pid=$!
  # Under the emulator the installer takes a minute or more to come up.
  local patience=${QUORVAIN_WINE_PATIENCE:-1}
  for i in $(seq 1 $((120 * patience))); do
    window=$(xdotool search --name "^$title\$" 2>/dev/null | head -n1)
    [ -n "$window" ] && break
    sleep 0.5
  done
  if [ -z "$window" ]; then
    problems+=("no window '$title' came up")
    wait "$setup_pid"
    return
  fi
  local page
  for page in welcome finish; do
    # The page is looked at until it shows the picture (it is drawn a little after the window comes up, and the
    # finish page after the files are in place), for as long as the page may take to come.
    local size psnr=0 shown=1 deadline=$((SECONDS + 30 * patience))
    while :; do
      local geometry WIDTH HEIGHT X Y
      geometry=$(xdotool getwindowgeometry --shell "$window")
      eval "$(grep -E '^(WIDTH|HEIGHT|X|Y)=[0-9]+$' <<<"$geometry")"
      import -window root -silent "$work/$name-screen.png"
      convert "$work/$name-screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$work/$name-$page.png"
      psnr=0
      if size=$(page_picture_size "$work/$name-$page.png"); then
        local w=${size% *} h=${size#* }
        convert "$root/resources/installer.bmp" -resize "${w}x${h}!" "$work/$name-$page-want.png"
        convert "$work/$name-$page.png" -crop "${w}x${h}+0+0" +repage "$work/$name-$page-picture.png"
        psnr=$(compare -metric PSNR "$work/$name-$page-picture.png" "$work/$name-$page-want.png" null: 2>&1)
      fi
      awk -v p="${psnr%% *}" 'BEGIN { exit !(p == "inf" || p + 0 > 20) }'
      shown=$?
      [ "$shown" -eq 0 ] || [ "$SECONDS" -ge "$deadline" ] && break
      sleep 0.5
    done
    if [ -n "$size" ]; then
      echo "  ($page page: a ${size% *}x${size#* } picture, ${psnr} dB against installer.bmp)"
    else
      problems+=("the $page page's picture cannot be found in $work/$name-$page.png")
    fi
    expect $shown "the $page page does not show installer.bmp (${psnr} dB)"
    if [ -n "${QUORVAIN_WINE_FRAMES:-}" ]; then
      mkdir -p "$QUORVAIN_WINE_FRAMES" && cp "$work/$name-$page.png" "$QUORVAIN_WINE_FRAMES/"
    fi
    # The default button: Install on the welcome page, Finish on the finish page, which comes once the files are
    # in place: the uninstaller, written last, is then newer than the click.
    touch "$work/$name-$page-click"
    xdotool windowfocus "$window" key Return
    [ "$page" = finish ] && break
    for i in $(seq 1 $((60 * patience))); do
      [ "$unix_dir/uninstall.exe" -nt "$work/$name-$page-click" ] && [ -f "$system_dir/quorvain.scr" ] && break
      sleep 0.5
    done
  done
  wait "$setup_pid"
  [ "$(cat "$work/$name.status" 2>/dev/null)" = 0 ]; expect $? "the installer ended with status $(cat "$work/$name.status" 2>/dev/null)"
}

cases_installer() {
if [ ! -f "$setup" ]; then
  problems+=("no installer $setup (the build makes it with makensis)")
  finish "the installer installs and uninstalls silently"
  return
fi
local c='C:\Program Files\Plinthwork\Quorvain'
local unix_dir="$WINEPREFIX/drive_c/Program Files/Plinthwork/Quorvain"
local system_dir="$WINEPREFIX/drive_c/windows/system32"
local uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvain'
local desktop_key='HKCU\Control Panel\Desktop'
# The screensaver the machine runs natively: on x86-64 the x86-64 build, in the real System32, and nothing in
# SysWOW64 (where a 32-bit installer lands without redirection turned off).
local want_machine=80386 want_scr=$scr
# A 32-bit installer on 64-bit Windows (the emulated 32-bit path's prefix) writes its Add or Remove Programs entry
# to the registry's 32-bit view, and installs the x86-64 screensaver the win64 build made.
local view=()
if [ "$wine_env_prefix_arch" = win64 ]; then
  want_machine=x86-64
  if [ "$arch" = win32 ]; then
    view=(/reg:32)
    local x64_dir
    x64_dir=$(sed -n 's/^QUORVAIN_X64_BUILD_DIR:PATH=//p' "$build/CMakeCache.txt")
    want_scr=${x64_dir:-$root/build/win64}/quorvain.scr
  fi
fi
reg_clear
wine_run reg add "$settings_key" /v NumRabbits /t REG_DWORD /d 17 /f >/dev/null
wine_run "$(winpath "$setup")" /S
for f in "$system_dir/quorvain.scr" "$unix_dir/quorvain.glim" "$unix_dir/readme.htm" "$unix_dir/uninstall.exe"; do
  [ -f "$f" ]; expect $? "a silent install left no ${f#"$WINEPREFIX"/}"
done
cmp -s "$system_dir/quorvain.scr" "$want_scr"; expect $? "the installed quorvain.scr is not $want_scr"
[[ $(file -b "$system_dir/quorvain.scr") == *" $want_machine"* ]]
expect $? "the installed quorvain.scr is not the $want_machine build: $(file -b "$system_dir/quorvain.scr")"
[ ! -e "$WINEPREFIX/drive_c/windows/syswow64/quorvain.scr" ]; expect $? "a silent install left a quorvain.scr in SysWOW64"
cmp -s "$unix_dir/quorvain.glim" "$module"; expect $? "the installed quorvain.glim is not the build's"
local query
query=$(wine_run reg query "$uninstall_key" "${view[@]}")
for value in "DisplayName    REG_SZ    Quorvain Screensaver" "UninstallString    REG_SZ    \"$c\\uninstall.exe\"" \
  "QuietUninstallString    REG_SZ    \"$c\\uninstall.exe\" /S" "DisplayIcon    REG_SZ    C:\\windows\\system32\\quorvain.scr,0" \
  "Publisher    REG_SZ    Plinthwork"; do
  grep -qiF -- "$value" <<<"$query"; expect $? "Add or Remove Programs lacks: $value"
done
! wine_run reg query "$desktop_key" /v SCRNSAVE.EXE >/dev/null 2>&1
expect $? "a silent install changed the current screensaver"
finish "a silent install puts the $want_machine screensaver, the module, the read-me and the uninstaller in place"

# Once more through the pages, over the silent install: the finish page's box makes ours the current screensaver.
if command -v xdotool >/dev/null && command -v import >/dev/null; then
  installer_pages pages "$setup"
  local current
  current=$(wine_run reg query "$desktop_key" /v SCRNSAVE.EXE 2>/dev/null | awk '$1 == "SCRNSAVE.EXE" { $1 = ""; $2 = ""; sub(/^ +/, ""); print }')
  [ "${current,,}" = 'c:\windows\system32\quorvain.scr' ]
  expect $? "after Finish the Screen Saver setting names '${current:-nothing}', not C:\\windows\\system32\\quorvain.scr"
  [[ $(file -b "$system_dir/quorvain.scr") == *" $want_machine"* ]]
  expect $? "the file the setting names is not the $want_machine build"
else
  problems+=("xdotool or ImageMagick's import is missing (packages xdotool, imagemagick)")
fi
finish "the installer's pages show our picture, and Finish makes the $want_machine screensaver the current one"

# The current screensaver is ours when the uninstaller runs: that setting goes with the file, the user's own
# settings stay.
wine_run reg add "$desktop_key" /v SCRNSAVE.EXE /t REG_SZ /d 'C:\windows\system32\quorvain.scr' /f >/dev/null
wine_run "$(winpath "$unix_dir/uninstall.exe")" /S
# The uninstaller hands over to a copy of itself outside the folder it removes and returns at once; it is done when
# the last thing it removes, its Add or Remove Programs entry, has gone.
local i
for i in $(seq 1 $((60 * ${QUORVAIN_WINE_PATIENCE:-1}))); do
  wine_run reg query "$uninstall_key" "${view[@]}" >/dev/null 2>&1 || break
  sleep 1
done
# Then the folder it emptied goes.
for i in $(seq 1 $((20 * ${QUORVAIN_WINE_PATIENCE:-1}))); do
  [ -d "$WINEPREFIX/drive_c/Program Files/Plinthwork" ] || break
  sleep 0.5
done
for f in "$system_dir/quorvain.scr" "$unix_dir/quorvain.glim" "$unix_dir/readme.htm" "$unix_dir/uninstall.exe"; do
  [ ! -e "$f" ]; expect $? "a silent uninstall left ${f#"$WINEPREFIX"/}"
done
[ ! -d "$WINEPREFIX/drive_c/Program Files/Plinthwork" ]; expect $? "a silent uninstall left the Plinthwork folder"
! wine_run reg query "$uninstall_key" "${view[@]}" >/dev/null 2>&1; expect $? "a silent uninstall left the Add or Remove Programs entry"
! wine_run reg query "$desktop_key" /v SCRNSAVE.EXE >/dev/null 2>&1
expect $? "a silent uninstall left the screensaver setting naming the removed file"
wine_run reg query "$settings_key" /v NumRabbits | grep -qi '0x11'
expect $? "a silent uninstall took the user's settings"
finish "a silent uninstall removes every file and registry value and leaves the user's settings"
reg_clear
}

# --- the screensaver program on two monitors ------------------------------------------------------------------------

cases_monitors() {
# One 2048x768 screen split into two 1024x768 monitors, the other one right of the main one, then left of it, where
# its coordinates are negative. Run last: the display stays split.
local layout
for layout in "1024x768+0+0 1024x768+1024+0" "1024x768+1024+0 1024x768+0+0"; do
  if ! wine_env_monitors $layout; then
    problems+=("cannot make the two-monitor display $layout")
    finish "two monitors: the display"
    return
  fi
  # Each case waits within limits of its own and names what failed; the program's outer limit is above their sum
  # (about ten minutes at worst), so it never cuts a case short without a name.
  WINE_RUN_TIMEOUT=900 run_case_program quorvain_scr_monitors "$(winpath "$scr_wintests")" "$(winpath "$scr")" \
    "two monitors"
done
}

part module && cases_module
[[ $parts == *,dialog,* ]] && cases_dialog
{ part host || part contract; } && cases_contract
part host && cases_host
[[ $parts == *,frame,* || ($parts == *,all,* && -n ${QUORVAIN_WINE_COMPARE_FRAME:-}) ]] && cases_frame
part settings && cases_settings
part draws && cases_draws
part world && cases_world
part scr && cases_scr
part installer && cases_installer
[[ $parts == *,monitors,* || ($parts == *,all,* && $arch == win64) ]] && cases_monitors

wine_env_stop
end=$(date +%s)
echo "wine part: $((end - start)) s (prefix $((ready - start)) s, cases $((end - ready)) s)"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
