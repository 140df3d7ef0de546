# What the tests that run a desktop's own programs share, sourced by each: how a test is skipped, and an
# unprivileged user to run those programs as when the test runs as root (compositors refuse root, and the
# screensaver daemons run no hacks as it).

# Ends the test as skipped (status 77), saying why; under CI (CI=true) a skip is a failure.
skip() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL (would skip outside CI): $*"
    exit 1
  fi
  echo "SKIP: $*"
  exit 77
}

# use_unprivileged_user USER WHAT: as root, as_user becomes the command that runs a program as USER (a system
# user, made when missing; WHAT, who needs it, is named if it cannot be); otherwise as_user is empty and programs
# run as ourselves.
use_unprivileged_user() {
  local user=$1 what=$2
  as_user=()
  [ "$(id -u)" -eq 0 ] || return 0
  if ! id "$user" >/dev/null 2>&1; then
    useradd --system --no-create-home --shell /usr/sbin/nologin "$user" >/dev/null 2>&1 ||
      skip "running as root and cannot create the user $user for $what"
  fi
  command -v setpriv >/dev/null || skip "setpriv (util-linux) is missing"
  as_user=(setpriv --reuid "$user" --regid "$user" --clear-groups)
}
