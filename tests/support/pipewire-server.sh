#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# PipeWire with WirePlumber and its PulseAudio service (pipewire-pulse), as
# most desktops run them now, all in the folder $1 (their XDG_RUNTIME_DIR and
# HOME) with a session bus of their own, for a test that starts and kills its
# own sound server. libpulse clients reach it at unix:$1/pulse/native.
# Meant to run as the leader of its own process group (under setsid): the
# caller ends the whole server by killing that group.
#   pipewire-server.sh DIR
#   pipewire-server.sh --help   this text
set -u
. "$(dirname "$0")/../../scripts/usage.sh"
case "${1:-}" in
  -h | --help) [ $# -eq 1 ] || voxa_refuse "$2"; voxa_usage; exit 0 ;;
  "") voxa_refuse "(nothing: a folder is wanted)" ;;
  -*) voxa_refuse "$1" ;;
esac
[ $# -eq 1 ] || voxa_refuse "$2"
dir=$1
export XDG_RUNTIME_DIR=$dir HOME=$dir
unset PULSE_SERVER
dbus-daemon --session --address="unix:path=$dir/bus" --nofork --nopidfile >"$dir/bus.log" 2>&1 &
for _ in $(seq 1 100); do [ -S "$dir/bus" ] && break; sleep 0.05; done
export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"
pipewire >"$dir/pipewire.log" 2>&1 &
for _ in $(seq 1 100); do [ -S "$dir/pipewire-0" ] && break; sleep 0.05; done
wireplumber >"$dir/wireplumber.log" 2>&1 &
pipewire-pulse >"$dir/pipewire-pulse.log" 2>&1 &
wait
