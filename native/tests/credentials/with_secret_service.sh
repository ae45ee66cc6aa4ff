#!/usr/bin/env bash
# Runs a test binary in a throwaway home with a Secret Service of its own:
#   --keyring     gnome-keyring on a private session bus, with a fresh login
#                 keyring unlocked by a throwaway password (an empty one
#                 creates no keyring, and every store would ask a prompter);
#   --no-daemon   a private session bus on which nothing provides the
#                 Secret Service and nothing can be started;
#   --no-service  a session bus address that leads nowhere.
# Exits 77 (skipped) when --keyring is asked for and gnome-keyring is absent.
set -uo pipefail

mode=$1
shift

make_home() {
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  mkdir -p "$home/run" && chmod 700 "$home/run"
  export HOME=$home XDG_RUNTIME_DIR=$home/run
  unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME DISPLAY WAYLAND_DISPLAY
}

secrets_owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}

case $mode in
  --keyring)
    for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
      if ! command -v "$tool" >/dev/null; then
        echo "skipped: $tool is not installed"
        exit 77
      fi
    done
    make_home
    dbus-run-session -- "$0" --inside-session "$@"
    ;;
  --inside-session)
    # The daemon must own the name before the tests run: otherwise the bus
    # would start a second, locked one on the first call.
    printf 'throwaway' | gnome-keyring-daemon --foreground --unlock --components=secrets >"$HOME/keyring.log" 2>&1 &
    daemon=$!
    for _ in $(seq 100); do
      secrets_owned && break
      sleep 0.1
    done
    if ! secrets_owned; then
      echo "gnome-keyring did not start:" >&2
      cat "$HOME/keyring.log" >&2
      kill "$daemon" 2>/dev/null
      exit 1
    fi
    "$@"
    rc=$?
    kill "$daemon" 2>/dev/null
    wait "$daemon" 2>/dev/null
    exit "$rc"
    ;;
  --no-daemon)
    make_home
    cat >"$home/bus.conf" <<XML
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$home/run</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
XML
    dbus-run-session --config-file="$home/bus.conf" -- "$@"
    ;;
  --no-service)
    make_home
    DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus" "$@"
    ;;
  *)
    echo "usage: $0 --keyring|--no-daemon|--no-service test-binary [arguments]" >&2
    exit 2
    ;;
esac
