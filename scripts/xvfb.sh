#!/usr/bin/env bash
# Starts a private Xvfb server for this shell and stops it when the shell exits.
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
      trap 'kill "$QUILLMAR_XVFB_PID" 2>/dev/null || true' EXIT
      return 0
    fi
  done
  echo "could not start Xvfb" >&2
  return 1
}
