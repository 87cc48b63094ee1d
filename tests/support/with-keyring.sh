#!/bin/sh
# Runs a command inside a private D-Bus session whose Secret Service is a gnome-keyring
# unlocked with an empty password (one empty line on its standard input), with HOME and
# the runtime folder in a fresh temporary folder, so key-store tests never touch the
# user's own keyring.
set -eu
base=$(mktemp -d "${TMPDIR:-/tmp}/corvel-keyring-XXXXXX")
trap 'rm -rf "$base"' EXIT INT TERM
mkdir -m 0700 "$base/runtime" "$base/home"
XDG_RUNTIME_DIR="$base/runtime"
HOME="$base/home"
XDG_DATA_HOME="$base/home/.local/share"
XDG_CONFIG_HOME="$base/home/.config"
export XDG_RUNTIME_DIR HOME XDG_DATA_HOME XDG_CONFIG_HOME
status=0
dbus-run-session -- sh -c 'echo | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' with-keyring "$@" 2>&1 || status=$?
exit "$status"
