#!/usr/bin/env bash
# Runs a command on a headless sway with XWayland, inside the test desktop that
# scripts/desktop.sh started (its PulseAudio server is the one heard).
#   with_sway.sh COMMAND [ARG...]
# sway refuses to run as root, so it runs under the unprivileged account
# voxa-wayland, created here when it is missing. For COMMAND it exports
#   WAYLAND_DISPLAY, XDG_SESSION_TYPE=wayland   sway's session
#   DISPLAY                                      XWayland's display
#   HOME, XDG_RUNTIME_DIR, XDG_CONFIG_HOME       the account's, in a scratch folder
#   PULSE_SERVER                                 the test desktop's sound server
#   SWAYSOCK                                     for swaymsg
# and runs it as that account, the only one XWayland lets in.
# Exits 77 (skipped) where it cannot run: no sway, not root, no test desktop.
set -euo pipefail
skip() { echo "with_sway: skipped: $*" >&2; exit 77; }
for tool in sway Xwayland wl-copy runuser; do
  command -v "$tool" >/dev/null || skip "no $tool"
done
[ "$(id -u)" -eq 0 ] || skip "needs root to run sway under an account of its own"
[ -n "${VOXA_SINK:-}" ] && [ -n "${DISPLAY:-}" ] || skip "needs the test desktop that scripts/test starts"

user=voxa-wayland
id -u "$user" >/dev/null 2>&1 ||
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"

dir=$(mktemp -d /tmp/voxa-sway.XXXXXX)
chmod 755 "$dir"
mkdir -p "$dir/home" "$dir/run"
chmod 700 "$dir/run"
chown "$user:" "$dir/home" "$dir/run"
sway_pid=
pulse_module=
stop() {
  local status=$?
  set +e
  [ -n "$sway_pid" ] && kill "$sway_pid" 2>/dev/null && wait "$sway_pid" 2>/dev/null
  [ -n "$pulse_module" ] && pactl unload-module "$pulse_module" 2>/dev/null
  # Anything left running from this folder. XWayland and wl-copy's servers
  # end with the compositor.
  pkill -f "$dir" 2>/dev/null
  rm -rf "$dir"
  exit "$status"
}
trap stop EXIT

# The account's programs reach the test desktop's sound server on a socket of their own.
pulse_module=$(pactl load-module module-native-protocol-unix auth-anonymous=1 socket="$dir/pulse.sock")

cat >"$dir/home/config" <<CONFIG
xwayland force
exec env > $dir/home/sway.env
CONFIG
runuser -u "$user" -- env -i PATH="$PATH" HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" \
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  PULSE_SERVER="unix:$dir/pulse.sock" \
  sway -c "$dir/home/config" >"$dir/sway.log" 2>&1 &
sway_pid=$!
for _ in $(seq 1 100); do
  grep -q '^DISPLAY=' "$dir/home/sway.env" 2>/dev/null && grep -q '^WAYLAND_DISPLAY=' "$dir/home/sway.env" && break
  sleep 0.1
done
grep -q '^DISPLAY=' "$dir/home/sway.env" 2>/dev/null || { cat "$dir/sway.log" >&2; echo "with_sway: sway did not start" >&2; exit 1; }

wayland=$(sed -n 's/^WAYLAND_DISPLAY=//p' "$dir/home/sway.env")
# XWayland lets in only the account that runs it: so does COMMAND.
as_user() {
  setpriv --reuid="$user" --regid="$user" --clear-groups \
    env HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/home/.config" \
    PULSE_SERVER="unix:$dir/pulse.sock" XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY="$wayland" \
    DISPLAY="$(sed -n 's/^DISPLAY=//p' "$dir/home/sway.env")" \
    SWAYSOCK="$(sed -n 's/^SWAYSOCK=//p' "$dir/home/sway.env")" "$@"
}
for _ in $(seq 1 50); do as_user xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
as_user xdpyinfo >/dev/null 2>&1 || { cat "$dir/sway.log" >&2; echo "with_sway: XWayland does not answer" >&2; exit 1; }
as_user "$@"
