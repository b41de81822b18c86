# SPDX-License-Identifier: GPL-3.0-or-later
# What with_sway.sh and with_kwin.sh share: a compositor runs headless under
# the unprivileged account voxa-wayland (sway refuses root; KWin wants a user
# session), inside the test desktop that scripts/desktop.sh started, whose
# PulseAudio server is the one heard. Sourced, not run.
#
#   wayland_session_begin NAME [--copy VAR=FILE]... COMMAND [ARG...]
#       checks what the compositor needs, makes the scratch folder $dir (its
#       home, its 0700 runtime folder) and the sound socket, and sets
#       command=(COMMAND ARG...). The account may not reach the checkout (a
#       clone in a 0700 home folder): COMMAND, each --copy FILE and the
#       sanitizers' suppression files are copied into $dir/bin, readable by
#       it, and VAR names the copy of FILE in COMMAND's environment.
#   wayland_session_run ENVFILE
#       once the compositor has written its environment to ENVFILE: waits for
#       XWayland, then runs the command as the account, exporting
#         WAYLAND_DISPLAY, XDG_SESSION_TYPE=wayland, DISPLAY (XWayland's),
#         HOME, XDG_RUNTIME_DIR, XDG_CONFIG_HOME (the account's), PULSE_SERVER,
#         VOXANELLO_TEST_ROOT (a lock root of this session's: the account is
#         shared by every run on the machine)
#       and whatever the caller put in session_env.
# Exits 77 (skipped) where it cannot run: not root, no test desktop, a tool missing.

wayland_skip() { echo "$wayland_name: skipped: $*" >&2; exit 77; }

wayland_session_begin() {
  wayland_name=$1
  shift
  local tool
  for tool in Xwayland wl-copy runuser setpriv xdpyinfo; do
    command -v "$tool" >/dev/null || wayland_skip "no $tool"
  done
  [ "$(id -u)" -eq 0 ] || wayland_skip "needs root to run the compositor under an account of its own"
  [ -n "${VOXA_SINK:-}" ] && [ -n "${DISPLAY:-}" ] || wayland_skip "needs the test desktop that scripts/test starts"

  user=voxa-wayland
  id -u "$user" >/dev/null 2>&1 ||
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"

  dir=$(mktemp -d /tmp/voxa-wayland.XXXXXX)
  chmod 755 "$dir"
  mkdir -p "$dir/home" "$dir/run" "$dir/bin" "$dir/root/tmp"
  chmod 700 "$dir/run"
  chmod 755 "$dir/root"
  chmod 1777 "$dir/root/tmp"
  chown "$user:" "$dir/home" "$dir/run"
  compositor_pid=
  pulse_module=
  trap wayland_session_stop EXIT

  session_env=()
  while [ "${1:-}" = "--copy" ]; do
    local var=${2%%=*} file=${2#*=}
    session_env+=("$var=$(wayland_give "$file")")
    shift 2
  done
  [ $# -gt 0 ] || { echo "$wayland_name: no command" >&2; exit 2; }
  command=("$@")
  if [ -f "${command[0]}" ]; then
    command[0]=$(wayland_give "${command[0]}")
  fi
  local san
  for san in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
    local value=${!san:-} file
    file=$(sed -n 's/.*suppressions=\([^:]*\).*/\1/p' <<<"$value")
    [ -n "$file" ] && [ -f "$file" ] || continue
    session_env+=("$san=${value/suppressions=$file/suppressions=$(wayland_give "$file")}")
  done

  # The account's programs reach the test desktop's sound server on a socket of their own.
  pulse_module=$(pactl load-module module-native-protocol-unix auth-anonymous=1 socket="$dir/pulse.sock")
}

# Copies FILE where the account can read it; prints the copy's path.
wayland_give() {
  local copy
  copy="$dir/bin/$(basename "$1")"
  [ -e "$copy" ] && copy=$(mktemp "$dir/bin/XXXXXX-$(basename "$1")")
  cp "$1" "$copy"
  chmod a+rX "$copy"
  echo "$copy"
}

wayland_session_stop() {
  local status=$?
  set +e
  [ -n "$compositor_pid" ] && kill "$compositor_pid" 2>/dev/null && wait "$compositor_pid" 2>/dev/null
  [ -n "$pulse_module" ] && pactl unload-module "$pulse_module" 2>/dev/null
  # Anything left running from this folder (each runs from it or names it).
  pkill -f "$dir" 2>/dev/null
  rm -rf "$dir"
  exit "$status"
}

# The account's own environment, with ENVFILE's session.
as_user() {
  setpriv --reuid="$user" --regid="$user" --clear-groups \
    env HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/home/.config" \
    PULSE_SERVER="unix:$dir/pulse.sock" XDG_SESSION_TYPE=wayland \
    VOXANELLO_TEST_ROOT="$dir/root" \
    WAYLAND_DISPLAY="$(sed -n 's/^WAYLAND_DISPLAY=//p' "$envfile")" \
    DISPLAY="$(sed -n 's/^DISPLAY=//p' "$envfile")" \
    "${session_env[@]}" "$@"
}

wayland_session_run() {
  envfile=$1
  local log=$2 _
  for _ in $(seq 1 150); do
    grep -q '^DISPLAY=.' "$envfile" 2>/dev/null && grep -q '^WAYLAND_DISPLAY=.' "$envfile" && break
    sleep 0.1
  done
  grep -q '^DISPLAY=.' "$envfile" 2>/dev/null || { cat "$log" >&2; echo "$wayland_name: the compositor did not start" >&2; exit 1; }
  for _ in $(seq 1 50); do as_user xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  as_user xdpyinfo >/dev/null 2>&1 || { cat "$log" >&2; echo "$wayland_name: XWayland does not answer" >&2; exit 1; }
  # From the scratch folder: the checkout may be out of the account's reach.
  cd "$dir"
  as_user "${command[@]}"
}
