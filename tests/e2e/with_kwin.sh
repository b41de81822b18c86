#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command on a headless KWin (kwin_wayland --virtual) with XWayland,
# inside the test desktop that scripts/desktop.sh started (its PulseAudio
# server is the one heard).
#   with_kwin.sh [--copy VAR=FILE]... COMMAND [ARG...]
#   with_kwin.sh --help    this text
# KWin runs under the unprivileged account voxa-wayland, in a D-Bus session of
# its own, and so does COMMAND; COMMAND and each FILE are copied where it can
# read them (wayland_session.sh says what COMMAND gets). Exits 77 (skipped)
# where it cannot run.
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
for tool in kwin_wayland dbus-run-session; do
  command -v "$tool" >/dev/null || { wayland_name=with_kwin; wayland_skip "no $tool"; }
done
wayland_session_begin with_kwin "$@"

# kwin_wayland carries a file capability (to raise its own limits) that a
# container may refuse to grant, and then the binary does not start at all;
# a copy without it runs, in a folder the account can read.
kwin=$(wayland_give "$(command -v kwin_wayland)")
# The session KWin starts once XWayland is up: it tells us its environment
# and lasts as long as KWin.
cat >"$dir/bin/session" <<SESSION
#!/bin/sh
env > $dir/home/kwin.env.new && mv $dir/home/kwin.env.new $dir/home/kwin.env
exec sleep infinity
SESSION
chmod a+rx "$dir/bin/session"
runuser -u "$user" -- env -i PATH="$PATH" HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" \
  KWIN_COMPOSE=Q PULSE_SERVER="unix:$dir/pulse.sock" \
  dbus-run-session -- "$kwin" --virtual --xwayland --no-lockscreen --socket voxa-kwin \
  --exit-with-session "$dir/bin/session" >"$dir/kwin.log" 2>&1 &
compositor_pid=$!
wayland_session_run "$dir/home/kwin.env" "$dir/kwin.log"
