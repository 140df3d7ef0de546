#!/usr/bin/env bash
# A root of another supported Debian release, made with debootstrap from Debian's archive and kept between runs,
# in which the Linux suite runs as it would on a machine of that release.
#
#   release_root.sh other            prints the supported release that is not this machine's
#   release_root.sh make RELEASE     makes the root when it is missing or stale, says which and how long it took
#   release_root.sh run RELEASE COMMAND...
#                                    runs COMMAND as root inside it, in this source tree
#
# The roots live in QUORVAIN_ROOTS (default /var/cache/quorvain), outside any clone: RELEASE/ is the root, and
# debs-RELEASE/ keeps the packages it was made from, so that the next making downloads only what changed. A root
# is stale when the package list it was made from differs from today's (scripts/deps.sh) or when it is older than
# QUORVAIN_ROOT_DAYS days (default 7), so that it follows the release's updates; then it is made again from
# scratch beside the old one, which it replaces only once it is complete.
#
# A run gets a mount, process and network namespace of its own (with a loopback alone): /proc (the namespace's
# own), /sys, /dev, /dev/pts and /dev/shm bound from this machine, an empty /run, this source tree, the shared
# fixtures beside it (../shared) and the repository's git folder where it lies outside the tree, each at the same
# path as here. Everything is unmounted when the command ends, and a process it leaves behind ends with the
# namespace. Its build folder is its own (the caller names it; scripts/test.sh uses build/RELEASE). One making or
# run at a time per release. Any CTest test may run in it the same way:
#   scripts/release_root.sh run trixie ctest --test-dir build/trixie -R NAME
set -uo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
roots=${QUORVAIN_ROOTS:-/var/cache/quorvain}
max_days=${QUORVAIN_ROOT_DAYS:-7}
mirror=${QUORVAIN_DEBIAN_MIRROR:-http://deb.debian.org/debian}
# Bumped when the way a root is made changes, so that older roots are made again.
root_format=2

die() {
  echo "release_root.sh: $*" >&2
  exit 1
}

this_release() { (. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}"); }

# The packages a root of RELEASE holds, one a line: the run and Linux suite lists of that release.
root_packages() {
  (
    QUORVAIN_DEPS_RELEASE=$1
    . scripts/deps.sh
    printf '%s\n' "${RUN_DEPS[@]}" "${TEST_DEPS[@]}" "${TEST_DEPS_NO_RECOMMENDS[@]}"
  )
}

# What a root made today would be made from; a root whose record differs is stale.
root_record() {
  echo "format $root_format"
  echo "release $1"
  echo "mirror $mirror"
  root_packages "$1"
}

root_is_current() {
  local root=$roots/$1 record=$roots/$1/etc/quorvain-root
  [ -f "$record" ] || return 1
  if ! diff -q "$record" <(root_record "$1") >/dev/null; then
    echo "the root's package list changed since it was made"
    return 1
  fi
  if [ -n "$(find "$record" -mtime +"$((max_days - 1))" 2>/dev/null)" ]; then
    echo "the root is older than $max_days days"
    return 1
  fi
  [ -x "$root/usr/bin/cmake" ] || return 1
}

# Mounts what a command in the root needs; unmount_root takes them away again, newest first.
mounted=()
mount_in() {
  local target=$1
  shift
  mkdir -p "$target" && mount "$@" "$target" && mounted+=("$target")
}
mount_root_basics() {
  local root=$1
  # The root a mount point of its own, as / is: a mount namespace made inside it (a test's own) needs one.
  mount_in "$root" --bind "$root" &&
    mount_in "$root/proc" -t proc proc &&
    mount_in "$root/sys" --rbind /sys &&
    mount_in "$root/dev" --bind /dev &&
    mount_in "$root/dev/pts" --bind /dev/pts &&
    mount_in "$root/dev/shm" --bind /dev/shm &&
    mount_in "$root/run" -t tmpfs -o mode=755 tmpfs
}
unmount_root() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -R "${mounted[i]}" 2>/dev/null || umount -lR "${mounted[i]}" 2>/dev/null
  done
  mounted=()
}

# Inside the namespaces made for a making or a run (as their first process): mounts, the command, unmounting.
if [ "${1:-}" = --inside ]; then
  what=$2 root=$3
  shift 3
  trap unmount_root EXIT
  mount_root_basics "$root" || die "cannot mount /proc, /sys, /dev and /run in $root"
  case $what in
    make)
      # The packages kept between makings are apt's own archive in the root.
      mount_in "$root/var/cache/apt/archives" --bind "$1" || die "cannot mount the package cache"
      chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive bash -c "$2"
      ;;
    run)
      ip link set lo up || die "cannot bring up the loopback of the run's network"
      shared=$(dirname "$source_dir")/shared
      mount_in "$root$source_dir" --bind "$source_dir" || die "cannot mount the source tree in $root"
      [ -d "$shared" ] && { mount_in "$root$shared" --bind "$shared" || die "cannot mount $shared in $root"; }
      # A worktree's or a separate git folder's repository, for the tests that ask git.
      git_dir=$(git -C "$source_dir" rev-parse --path-format=absolute --git-common-dir 2>/dev/null)
      if [ -n "$git_dir" ] && [[ $git_dir != "$source_dir"/* ]]; then
        mount_in "$root$git_dir" --bind "$git_dir" || die "cannot mount $git_dir in $root"
      fi
      # The root's git trusts this tree, whoever owns it here.
      chroot "$root" git config --system --get-all safe.directory 2>/dev/null | grep -qxF "$source_dir" ||
        chroot "$root" git config --system --add safe.directory "$source_dir"
      chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" ${CI:+CI="$CI"} bash -c 'cd "$1" && shift && exec "$@"' \
        run "$source_dir" "$@"
      ;;
  esac
  exit
fi

# Runs this script's --inside part in a mount and process namespace of its own; a run (not a making, which
# downloads) also in a network namespace of its own, so that its X servers' and buses' abstract sockets never
# meet this machine's.
in_namespace() {
  local net=()
  [ "$1" = run ] && net=(--net)
  unshare --mount --pid "${net[@]}" --fork --propagation private bash "$source_dir/scripts/release_root.sh" \
    --inside "$@"
}

need_root() {
  [ "$(id -u)" -eq 0 ] || die "making and entering a root of another release needs root"
  command -v debootstrap >/dev/null || die "debootstrap is missing (Debian package debootstrap)"
  command -v unshare >/dev/null || die "unshare is missing (Debian package util-linux)"
  mkdir -p "$roots" || die "cannot make $roots"
}

check_release() {
  local r
  for r in "${QUORVAIN_RELEASES[@]}"; do [ "$r" = "$1" ] && return 0; done
  die "$1 is not a supported release (${QUORVAIN_RELEASES[*]})"
}

make_root() {
  local release=$1 root=$roots/$1 debs=$roots/debs-$1 why
  if why=$(root_is_current "$release"); then
    echo "the Debian $release root in $root is up to date"
    return 0
  fi
  echo "making the Debian $release root in $root${why:+ ($why)}"
  local fresh=$root.making
  rm -rf "$fresh"
  mkdir -p "$debs/partial"
  local started=$SECONDS
  # The smallest root that apt can work in; the packages come from apt, which resolves them as on a machine.
  debootstrap --variant=minbase --include=eatmydata --cache-dir="$debs" "$release" "$fresh" "$mirror" \
    >"$roots/$release.log" 2>&1 ||
    { tail -5 "$roots/$release.log"; die "debootstrap $release failed (the whole log: $roots/$release.log)"; }
  echo "debootstrap: $((SECONDS - started)) s"
  # Packages unpack without waiting for the disk (eatmydata; the root is made again from scratch if a crash spoils
  # it), without their documentation, manuals and translations, and start no services.
  cat >"$fresh/etc/dpkg/dpkg.cfg.d/quorvain-root" <<'DPKG'
force-unsafe-io
path-exclude=/usr/share/doc/*
path-include=/usr/share/doc/*/copyright
path-exclude=/usr/share/man/*
path-exclude=/usr/share/info/*
path-exclude=/usr/share/locale/*
path-include=/usr/share/locale/locale.alias
DPKG
  printf '#!/bin/sh\nexit 101\n' >"$fresh/usr/sbin/policy-rc.d"
  chmod 755 "$fresh/usr/sbin/policy-rc.d"
  printf 'deb %s %s main\ndeb %s %s-updates main\ndeb http://security.debian.org/debian-security %s-security main\n' \
    "$mirror" "$release" "$mirror" "$release" "$release" >"$fresh/etc/apt/sources.list"
  # The lists without what their packages only recommend: a third fewer packages to fetch and unpack, and what
  # the suite needs of it is in the lists by name.
  local packages=()
  mapfile -t packages < <(root_packages "$release")
  started=$SECONDS
  in_namespace make "$fresh" "$debs" "
    set -e
    apt-get update -qq
    eatmydata apt-get install -y -qq --no-install-recommends ${packages[*]} >/dev/null
    apt-get autoclean -qq >/dev/null
  " >>"$roots/$release.log" 2>&1 ||
    { tail -5 "$roots/$release.log"; die "installing the packages in the $release root failed ($roots/$release.log)"; }
  echo "the packages: $((SECONDS - started)) s"
  root_record "$release" >"$fresh/etc/quorvain-root"
  rm -rf "$root" && mv "$fresh" "$root" || die "cannot put the new root in place of $root"
}

. scripts/deps.sh
case ${1:-} in
  other)
    here=$(this_release)
    for r in "${QUORVAIN_RELEASES[@]}"; do
      [ "$r" != "$here" ] && other=$r
    done
    case " ${QUORVAIN_RELEASES[*]} " in
      *" $here "*) echo "$other" ;;
      *) die "this machine's release (${here:-unknown}) is not one of ${QUORVAIN_RELEASES[*]}" ;;
    esac
    ;;
  make)
    [ $# -eq 2 ] || die "usage: release_root.sh make RELEASE"
    check_release "$2"
    need_root
    exec {lock}>"$roots/$2.lock"
    flock "$lock"
    make_root "$2"
    ;;
  run)
    [ $# -ge 3 ] || die "usage: release_root.sh run RELEASE COMMAND..."
    check_release "$2"
    need_root
    [ -f "$roots/$2/etc/quorvain-root" ] || die "there is no $2 root in $roots: make it first"
    exec {lock}>"$roots/$2.lock"
    flock "$lock"
    release=$2
    shift 2
    in_namespace run "$roots/$release" "$@"
    ;;
  *)
    sed -n '2,/^set /p' "$0" | sed '$d'
    exit 2
    ;;
esac
