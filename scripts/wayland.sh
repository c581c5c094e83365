#!/usr/bin/env bash
# A private Wayland desktop for this shell, beside xvfb.sh's X one: a headless sway (no X
# server, no input devices, drawn in memory) with a bar whose tray hosts status items, on
# a private session bus, all stopped when the shell exits.
# sway refuses to run as root: run as root, the desktop and the programs meant for it run
# as an unprivileged user (QUILLMAR_WAYLAND_USER, nobody by default) with a home of its own
# under the session's folder. Start programs on it with `quillmar_on_wayland PROGRAM ARGS…`.

QUILLMAR_WAYLAND_PIDS=()
quillmar_stop_wayland() {
  local pid
  # The compositor runs under runuser, a child of the pid kept: ask it to end itself.
  [ -n "${SWAYSOCK:-}" ] && quillmar_on_wayland swaymsg exit >/dev/null 2>&1
  for pid in "${QUILLMAR_WAYLAND_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  [ -n "${QUILLMAR_WAYLAND_DIR:-}" ] && rm -rf "$QUILLMAR_WAYLAND_DIR"
}

# Runs a program as the desktop's user, with the desktop's environment.
quillmar_on_wayland() {
  local vars=(HOME="$QUILLMAR_WAYLAND_DIR/home" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR"
    XDG_CONFIG_HOME="$QUILLMAR_WAYLAND_DIR/home/.config" XDG_DATA_HOME="$QUILLMAR_WAYLAND_DIR/home/.local/share"
    XDG_CACHE_HOME="$QUILLMAR_WAYLAND_DIR/home/.cache" XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway
    DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" PATH="$PATH" LANG="${LANG:-C.UTF-8}")
  [ -n "${WAYLAND_DISPLAY:-}" ] && vars+=(WAYLAND_DISPLAY="$WAYLAND_DISPLAY")
  [ -n "${SWAYSOCK:-}" ] && vars+=(SWAYSOCK="$SWAYSOCK")
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u "${QUILLMAR_WAYLAND_USER:-nobody}" -- env -i "${vars[@]}" "$@"
  else
    env -i "${vars[@]}" "$@"
  fi
}

quillmar_start_wayland() {
  local tool
  for tool in sway swaymsg dbus-daemon; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/deps.txt)" >&2; return 1; }
  done
  local user="${QUILLMAR_WAYLAND_USER:-nobody}"
  QUILLMAR_WAYLAND_DIR="$(mktemp -d "${TMPDIR:-/tmp}/quillmar-wayland.XXXXXX")"
  trap quillmar_stop_wayland EXIT
  mkdir -p "$QUILLMAR_WAYLAND_DIR"/{run,home/.config,home/.local/share,home/.cache}
  chmod 700 "$QUILLMAR_WAYLAND_DIR" "$QUILLMAR_WAYLAND_DIR/run"
  cat >"$QUILLMAR_WAYLAND_DIR/sway.conf" <<'CONF'
xwayland disable
bar {
    mode dock
    position bottom
    status_command while :; do echo; sleep 3600; done
    tray_output *
}
CONF
  [ "$(id -u)" -eq 0 ] && chown -R "$user:" "$QUILLMAR_WAYLAND_DIR"
  export XDG_RUNTIME_DIR="$QUILLMAR_WAYLAND_DIR/run"
  unset DISPLAY WAYLAND_DISPLAY SWAYSOCK
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
  local out
  out="$(quillmar_on_wayland dbus-daemon --session --fork --print-pid=1 --address="$DBUS_SESSION_BUS_ADDRESS")" ||
    { echo "the private session bus did not start" >&2; return 1; }
  QUILLMAR_WAYLAND_PIDS=("$out" "${QUILLMAR_WAYLAND_PIDS[@]}")
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    quillmar_on_wayland env WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$QUILLMAR_WAYLAND_DIR/sway.conf" >"$QUILLMAR_WAYLAND_DIR/sway.log" 2>&1 &
  local pid=$!
  QUILLMAR_WAYLAND_PIDS=("$pid" "${QUILLMAR_WAYLAND_PIDS[@]}")
  local socket
  for _ in $(seq 100); do
    socket="$(cd "$XDG_RUNTIME_DIR" && ls wayland-? 2>/dev/null | head -n1)"
    if [ -n "$socket" ] && ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock >/dev/null 2>&1; then
      export WAYLAND_DISPLAY="$socket"
      SWAYSOCK="$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock | head -n1)"
      export SWAYSOCK
      if quillmar_on_wayland swaymsg -t get_version >/dev/null 2>&1; then
        # Services the bus starts on demand (the desktop portal, its wlroots backend) reach sway.
        quillmar_on_wayland gdbus call --session --dest org.freedesktop.DBus \
          --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.UpdateActivationEnvironment \
          "{'WAYLAND_DISPLAY': '$WAYLAND_DISPLAY', 'SWAYSOCK': '$SWAYSOCK', 'XDG_CURRENT_DESKTOP': 'sway'}" \
          >/dev/null 2>&1
        # The portal's wlroots backend (screenshots, screen casts) starts only beside PipeWire.
        if command -v pipewire >/dev/null; then
          # runuser does not hand its end on: the server's own pid is kept.
          quillmar_on_wayland sh -c 'echo $$ >"$0"; exec pipewire' "$QUILLMAR_WAYLAND_DIR/pipewire.pid" \
            >"$QUILLMAR_WAYLAND_DIR/pipewire.log" 2>&1 &
          for _ in $(seq 50); do [ -s "$QUILLMAR_WAYLAND_DIR/pipewire.pid" ] && break; sleep 0.1; done
          [ -s "$QUILLMAR_WAYLAND_DIR/pipewire.pid" ] &&
            QUILLMAR_WAYLAND_PIDS=("$(cat "$QUILLMAR_WAYLAND_DIR/pipewire.pid")" "${QUILLMAR_WAYLAND_PIDS[@]}")
          # The session manager links a screen cast's stream to the app that reads it, and the
          # cast's chooser takes the one output instead of waiting for a person to pick it.
          local output
          output="$(quillmar_on_wayland swaymsg -t get_outputs -r | sed -n 's/.*"name": *"\([^"]*\)".*/\1/p' | head -n1)"
          mkdir -p "$QUILLMAR_WAYLAND_DIR/home/.config/xdg-desktop-portal-wlr"
          printf '[screencast]\nchooser_type=none\noutput_name=%s\n' "$output" \
            >"$QUILLMAR_WAYLAND_DIR/home/.config/xdg-desktop-portal-wlr/config"
          [ "$(id -u)" -eq 0 ] && chown -R "$user:" "$QUILLMAR_WAYLAND_DIR/home/.config"
          # The session manager gives up when the server's socket is not there yet.
          for _ in $(seq 50); do [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break; sleep 0.1; done
          if command -v wireplumber >/dev/null; then
            quillmar_on_wayland sh -c 'echo $$ >"$0"; exec wireplumber' "$QUILLMAR_WAYLAND_DIR/wireplumber.pid" \
              >"$QUILLMAR_WAYLAND_DIR/wireplumber.log" 2>&1 &
            for _ in $(seq 50); do [ -s "$QUILLMAR_WAYLAND_DIR/wireplumber.pid" ] && break; sleep 0.1; done
            [ -s "$QUILLMAR_WAYLAND_DIR/wireplumber.pid" ] &&
              QUILLMAR_WAYLAND_PIDS=("$(cat "$QUILLMAR_WAYLAND_DIR/wireplumber.pid")" "${QUILLMAR_WAYLAND_PIDS[@]}")
          fi
        fi
        return 0
      fi
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "sway did not start (see $QUILLMAR_WAYLAND_DIR/sway.log)" >&2
  return 1
}
