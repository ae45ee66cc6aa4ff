#!/usr/bin/env bash
# Runs a test binary on a private Xvfb display and session bus, in a
# throwaway home. Exits 77 (skipped) when Xvfb or dbus-run-session is absent.
# SCREEN sets the display's size (1024x768 unless told).
set -uo pipefail
for tool in Xvfb dbus-run-session; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done
home=$(mktemp -d)
display_file=$home/display
Xvfb -displayfd 3 -screen 0 "${SCREEN:-1024x768}x24" -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$home"' EXIT
for _ in $(seq 200); do
  [[ -s $display_file ]] && break
  sleep 0.05
done
if [[ ! -s $display_file ]]; then
  echo "Xvfb did not start" >&2
  exit 1
fi
mkdir -p "$home/run" && chmod 700 "$home/run"
export HOME=$home XDG_RUNTIME_DIR=$home/run DISPLAY=":$(tr -d '[:space:]' <"$display_file")"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME WAYLAND_DISPLAY
# No accessibility bus: nothing here reads it, and its daemons would outlive the test.
export NO_AT_BRIDGE=1
dbus-run-session -- "$@"
