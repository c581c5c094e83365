#!/usr/bin/env bash
# A private desktop for this shell: Xvfb, a window manager on it and a session bus,
# all stopped when the shell exits.

# Processes to stop on exit, newest first.
QUILLMAR_SESSION_PIDS=()
quillmar_stop_session() {
  local pid
  for pid in "${QUILLMAR_SESSION_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
}

quillmar_start_xvfb() {
  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X${n}-lock" ] && continue
    Xvfb ":$n" -screen 0 1440x900x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    QUILLMAR_XVFB_PID=$!
    for _ in $(seq 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      sleep 0.1
    done
    if kill -0 "$QUILLMAR_XVFB_PID" 2>/dev/null; then
      export DISPLAY=":$n"
      QUILLMAR_SESSION_PIDS=("$QUILLMAR_XVFB_PID" "${QUILLMAR_SESSION_PIDS[@]}")
      trap quillmar_stop_session EXIT
      return 0
    fi
  done
  echo "could not start Xvfb" >&2
  return 1
}

# openbox on $DISPLAY, so that windows are managed as on a desktop (client list,
# active window, minimising). Waits until it announces itself on the root window.
quillmar_start_wm() {
  command -v openbox >/dev/null || { echo "openbox is missing" >&2; return 1; }
  # The stock configuration's key bindings (Ctrl+Alt+arrows and others) would
  # take combinations that the tests register: start without them. The section
  # stays, empty: without one openbox falls back to its built-in bindings.
  local rc
  rc="$(mktemp "${TMPDIR:-/tmp}/quillmar-openbox.XXXXXX.xml")"
  sed '/<keyboard>/,/<\/keyboard>/c\<keyboard><chainQuitKey>C-g</chainQuitKey></keyboard>' \
    /etc/xdg/openbox/rc.xml >"$rc"
  openbox --sm-disable --config-file "$rc" >/dev/null 2>&1 &
  local pid=$!
  QUILLMAR_SESSION_PIDS=("$pid" "${QUILLMAR_SESSION_PIDS[@]}")
  trap quillmar_stop_session EXIT
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "openbox did not start on $DISPLAY" >&2
  return 1
}

# A private session bus, so that tests never reach the user's own desktop services.
quillmar_start_session_bus() {
  local out
  out="$(dbus-daemon --session --fork --print-address=1 --print-pid=1)" || return 1
  export DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p <<<"$out")"
  QUILLMAR_SESSION_PIDS=("$(sed -n 2p <<<"$out")" "${QUILLMAR_SESSION_PIDS[@]}")
  trap quillmar_stop_session EXIT
}

# A private sound server with two null outputs and their monitors as inputs, reached
# only through a socket in a private folder; no real device is ever opened.
quillmar_start_sound_server() {
  command -v pulseaudio >/dev/null || { echo "pulseaudio is missing" >&2; return 1; }
  local dir
  dir="$(mktemp -d "${TMPDIR:-/tmp}/quillmar-pulse.XXXXXX")"
  chmod 700 "$dir"
  cat >"$dir/default.pa" <<PA
load-module module-native-protocol-unix socket=$dir/native auth-anonymous=1
load-module module-null-sink sink_name=speakers sink_properties=device.description=Speakers
load-module module-null-sink sink_name=headphones sink_properties=device.description=Headphones
load-module module-null-source source_name=microphone description=Microphone
set-default-sink speakers
set-default-source microphone
PA
  export PULSE_RUNTIME_PATH="$dir" PULSE_STATE_PATH="$dir/state" PULSE_SERVER="unix:$dir/native"
  export PULSE_CLIENTCONFIG="$dir/client.conf"
  printf 'autospawn = no\n' >"$PULSE_CLIENTCONFIG"
  HOME="$dir" pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n -F "$dir/default.pa" \
    --log-target=stderr >"$dir/log" 2>&1 &
  local pid=$!
  QUILLMAR_SESSION_PIDS=("$pid" "${QUILLMAR_SESSION_PIDS[@]}")
  trap quillmar_stop_session EXIT
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "the private sound server did not start (see $dir/log)" >&2
  return 1
}
