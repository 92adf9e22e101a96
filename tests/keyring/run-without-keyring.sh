#!/usr/bin/env bash
# Runs a command on a private session bus where no Secret Service runs and none
# can be started on demand: the bus has no service directories, so nothing is
# activated. Home and data live in a temporary directory, so a keyring daemon
# that the command starts itself keeps its login keyring there, across restarts.
# Usage: run-without-keyring.sh COMMAND [ARGS...]
set -euo pipefail

source "$(dirname "$0")/scratch-home.sh"
# Tells the test that it may start its own keyring daemon on this bus.
export TOVLANE_BUS_WITHOUT_KEYRING=1

# The standard session bus, less its service directories.
cat >"$scratch/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$scratch/runtime</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF

dbus-run-session --config-file="$scratch/bus.conf" -- "$@"
