#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command on a headless sway with XWayland, inside the test desktop that
# scripts/desktop.sh started (its PulseAudio server is the one heard).
#   with_sway.sh [--copy VAR=FILE]... COMMAND [ARG...]
#   with_sway.sh --help    this text
# sway refuses to run as root, so it and COMMAND run under the unprivileged
# account voxa-wayland; COMMAND and each FILE are copied where it can read
# them (wayland_session.sh says what COMMAND gets). SWAYSOCK is exported for
# swaymsg. Exits 77 (skipped) where it cannot run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/usage.sh"
case "${1:-}" in
  -h | --help) [ $# -eq 1 ] || voxa_refuse "$2"; voxa_usage; exit 0 ;;
  "") voxa_refuse "(nothing: a COMMAND is wanted)" ;;
  --copy) ;;
  -*) voxa_refuse "$1" ;;
esac
. "$here/wayland_session.sh"
command -v sway >/dev/null || { wayland_name=with_sway; wayland_skip "no sway"; }
wayland_session_begin with_sway "$@"

cat >"$dir/home/config" <<CONFIG
xwayland force
exec env > $dir/home/sway.env
CONFIG
runuser -u "$user" -- env -i PATH="$PATH" HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" \
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  PULSE_SERVER="unix:$dir/pulse.sock" \
  sway -c "$dir/home/config" >"$dir/sway.log" 2>&1 &
compositor_pid=$!
for _ in $(seq 1 100); do
  grep -q '^SWAYSOCK=' "$dir/home/sway.env" 2>/dev/null && break
  sleep 0.1
done
session_env+=("SWAYSOCK=$(sed -n 's/^SWAYSOCK=//p' "$dir/home/sway.env" 2>/dev/null)")
wayland_session_run "$dir/home/sway.env" "$dir/sway.log"
