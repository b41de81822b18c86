# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced, not run: starts and stops the private test desktop.
#   voxa_desktop_start   Xvfb + jwm (with a notification area) + a sound server with a null sink,
#                        each run in its own temporary HOME and XDG_RUNTIME_DIR. The sound
#                        server is PulseAudio, or with VOXA_SOUND=pipewire PipeWire with
#                        WirePlumber and its PulseAudio service (pipewire-pulse), as most
#                        desktops have it now.
#   voxa_desktop_stop    stops all of it and removes the temporary folder
# Exports DISPLAY, HOME, XDG_RUNTIME_DIR, XDG_CONFIG_HOME, DBUS_SESSION_BUS_ADDRESS,
# VOXA_SINK (the null sink's name), and VOXANELLO_TEST_ROOT: the program finds its
# single-instance lock from the user's id alone, so each desktop gives its copies a
# root of their own for it, and test runs side by side on one machine do not meet.

voxa_desktop_start() {
  VOXA_DESKTOP_DIR=$(mktemp -d /tmp/voxa-desktop.XXXXXX)
  export VOXA_DESKTOP_DIR
  export HOME="$VOXA_DESKTOP_DIR/home"
  export XDG_RUNTIME_DIR="$VOXA_DESKTOP_DIR/run"
  export XDG_CONFIG_HOME="$HOME/.config"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
  chmod 700 "$XDG_RUNTIME_DIR"
  export VOXANELLO_TEST_ROOT="$VOXA_DESKTOP_DIR/root"
  mkdir -p "$VOXANELLO_TEST_ROOT/tmp"
  chmod 1777 "$VOXANELLO_TEST_ROOT/tmp"
  VOXA_DESKTOP_PIDS=()

  # X server: let it pick a free display and tell us which.
  local fd_file="$VOXA_DESKTOP_DIR/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fd_file" >"$VOXA_DESKTOP_DIR/xvfb.log" 2>&1 &
  VOXA_DESKTOP_PIDS+=($!)
  local i
  for i in $(seq 1 100); do [ -s "$fd_file" ] && break; sleep 0.1; done
  [ -s "$fd_file" ] || { echo "desktop: Xvfb did not start" >&2; cat "$VOXA_DESKTOP_DIR/xvfb.log" >&2; return 1; }
  export DISPLAY=":$(head -n1 "$fd_file")"

  # A session bus, as every desktop has: without one, Qt's tray and libdbus
  # would try to launch a bus of their own, forking from a threaded program.
  dbus-daemon --session --fork --nopidfile --print-address=3 --print-pid=4 \
    3>"$VOXA_DESKTOP_DIR/bus" 4>"$VOXA_DESKTOP_DIR/bus.pid" 2>"$VOXA_DESKTOP_DIR/bus.log" ||
    { echo "desktop: the session bus did not start" >&2; cat "$VOXA_DESKTOP_DIR/bus.log" >&2; return 1; }
  export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$VOXA_DESKTOP_DIR/bus")
  VOXA_DESKTOP_PIDS+=($(head -n1 "$VOXA_DESKTOP_DIR/bus.pid"))

  # A window manager with a notification area, so always-on-top and the tray work.
  jwm >"$VOXA_DESKTOP_DIR/jwm.log" 2>&1 &
  VOXA_DESKTOP_PIDS+=($!)

  # Sound: a user-mode server with a null sink as default, never suspended.
  VOXA_DESKTOP_SOUND=${VOXA_SOUND:-pulseaudio}
  case "$VOXA_DESKTOP_SOUND" in
  pulseaudio)
    pulseaudio -D --exit-idle-time=-1 --disallow-exit --log-target=file:"$VOXA_DESKTOP_DIR/pulse.log" \
      >/dev/null 2>&1 || true
    ;;
  pipewire)
    # Each finds the others through XDG_RUNTIME_DIR; WirePlumber also wants
    # the session bus. pipewire-pulse serves libpulse clients on
    # $XDG_RUNTIME_DIR/pulse/native, where they look by default.
    local part
    for part in pipewire wireplumber pipewire-pulse; do
      "$part" >"$VOXA_DESKTOP_DIR/$part.log" 2>&1 &
      VOXA_DESKTOP_PIDS+=($!)
      if [ "$part" = pipewire ]; then
        for i in $(seq 1 100); do [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break; sleep 0.1; done
      fi
    done
    ;;
  *)
    echo "desktop: VOXA_SOUND is pulseaudio or pipewire, not $VOXA_DESKTOP_SOUND" >&2
    return 1
    ;;
  esac
  for i in $(seq 1 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl info >/dev/null 2>&1 || { echo "desktop: the sound server did not start" >&2; cat "$VOXA_DESKTOP_DIR"/*.log >&2 || true; return 1; }
  export VOXA_SINK=voxa_null
  pactl load-module module-null-sink sink_name="$VOXA_SINK" >/dev/null
  pactl set-default-sink "$VOXA_SINK"
  pactl unload-module module-suspend-on-idle >/dev/null 2>&1 || true
  if [ "$VOXA_DESKTOP_SOUND" = pipewire ]; then
    # WirePlumber makes the null sink the default a moment after it appears.
    for i in $(seq 1 50); do
      [ "$(pactl get-default-sink 2>/dev/null)" = "$VOXA_SINK" ] && break
      pactl set-default-sink "$VOXA_SINK"
      sleep 0.1
    done
  fi
  for i in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
}

voxa_desktop_stop() {
  [ -n "${VOXA_DESKTOP_DIR:-}" ] || return 0
  if [ "${VOXA_DESKTOP_SOUND:-pulseaudio}" = pulseaudio ]; then
    pulseaudio --kill >/dev/null 2>&1 || true
  fi
  local p
  for p in "${VOXA_DESKTOP_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${VOXA_DESKTOP_PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
  # Anything a test left behind in this desktop.
  pkill -f "$VOXA_DESKTOP_DIR" 2>/dev/null || true
  rm -rf "$VOXA_DESKTOP_DIR"
  unset VOXA_DESKTOP_DIR
}
