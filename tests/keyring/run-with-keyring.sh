#!/usr/bin/env bash
# Runs a command against a throw-away Secret Service: a private session bus and a
# gnome-keyring-daemon whose login keyring lives in a temporary directory, so the
# user's own keyring is never touched. Usage: run-with-keyring.sh COMMAND [ARGS...]
set -euo pipefail

source "$(dirname "$0")/scratch-home.sh"
# Tells the keychain test that it may write to the keyring it finds.
export TOVLANE_THROWAWAY_KEYRING=1

# --unlock with a password on stdin creates the login collection, which becomes
# the default one. The daemon is stopped before the scratch directory goes.
dbus-run-session -- bash -c '
  set -uo pipefail
  echo -n throwaway | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &
  daemon=$!
  if ! gdbus wait --session --timeout 10 org.freedesktop.secrets; then
    echo "run-with-keyring: gnome-keyring-daemon did not come up" >&2
    kill "$daemon" 2>/dev/null
    exit 1
  fi
  "$@"
  status=$?
  kill "$daemon"
  wait "$daemon" 2>/dev/null
  exit $status
' run-with-keyring "$@"
