# What the tests that run a desktop's own programs share, sourced by each: how a test is skipped, a process
# namespace of its own, an unprivileged user to run those programs as when the test runs as root (compositors
# refuse root, and the screensaver daemons run no hacks as it), and waits that end on what they wait for.

# Ends the test as skipped (status 77), saying why; under CI (CI=true) a skip is a failure.
skip() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL (would skip outside CI): $*"
    exit 1
  fi
  echo "SKIP: $*"
  exit 77
}

# own_process_namespace SCRIPT ARGS...: as root, runs the test again as the first process of a process namespace
# of its own with its own /proc, and does not return. Every program the test starts then ends with it, however it
# ends (a failure, an interrupt, a time limit's SIGKILL) and whatever became of the program's parent, and its
# ps and pgrep see no other run's programs. Elsewhere the test goes on here and its traps end what it started.
own_process_namespace() {
  [ -z "${QUORVAIN_OWN_NAMESPACE:-}" ] && [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null || return 0
  unshare --pid --fork --mount-proc true 2>/dev/null || return 0
  QUORVAIN_OWN_NAMESPACE=1 exec unshare --pid --fork --kill-child --mount-proc bash "$@"
}

# test_user BASE BUILD_DIR: the name of the unprivileged user for the tests of this build, BASE and a short hash of
# the build folder, so that test runs of other builds (another checkout, another CI job) at the same time have
# users, and so processes, of their own.
test_user() {
  local folder
  folder=$(cd "$2" 2>/dev/null && pwd -P || echo "$2")
  echo "$1-$(printf '%s' "$folder" | sha1sum | cut -c1-8)"
}

# use_unprivileged_user USER WHAT: as root, as_user becomes the command that runs a program as USER (a system
# user, made when missing; WHAT, who needs it, is named if it cannot be); otherwise as_user is empty and programs
# run as ourselves.
use_unprivileged_user() {
  local user=$1 what=$2
  as_user=()
  [ "$(id -u)" -eq 0 ] || return 0
  if ! id "$user" >/dev/null 2>&1; then
    useradd --system --no-create-home --shell /usr/sbin/nologin "$user" >/dev/null 2>&1 || id "$user" >/dev/null 2>&1 ||
      skip "running as root and cannot create the user $user for $what"
  fi
  command -v setpriv >/dev/null || skip "setpriv (util-linux) is missing"
  as_user=(setpriv --reuid "$user" --regid "$user" --clear-groups)
}

# The environment every program of the test starts with (they start with `env -i`): the test command's mark of
# its run passes on, so that it can tell its own programs from others'.
pass_run_mark=(${QUORVAIN_TEST_RUN:+QUORVAIN_TEST_RUN="$QUORVAIN_TEST_RUN"})

# wait_until LIMIT COMMAND...: runs COMMAND every tenth of a second until it succeeds (status 0), says that it
# never will (status 2: what it waits for is gone) or LIMIT seconds have gone by (status 1). Limits are generous:
# on a busy machine a program may take many times its usual time to get ready, and only a program that never does
# should fail.
wait_until() {
  local deadline=$(($(date +%s%N) + $1 * 1000000000)) status
  shift
  while :; do
    "$@"
    status=$?
    [ "$status" -eq 0 ] || [ "$status" -eq 2 ] && return "$status"
    [ "$(date +%s%N)" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
