#!/usr/bin/env bash
# Writes a Tovlane settings location that watches one camera, for a run of the
# app with XDG_CONFIG_HOME pointed at it. Keeps the other settings' defaults
# (keepConnected on). Usage: write-settings.sh CONFIG_DIR URL [NAME]
set -euo pipefail

config=${1:?usage: $0 CONFIG_DIR URL [NAME]}
url=${2:?usage: $0 CONFIG_DIR URL [NAME]}
name=${3:-Porch}
id=6F1C2A0E-4B1D-4C3E-9A55-0B7D2C4E8F10
mkdir -p "$config/Tovlane"
cat >"$config/Tovlane/Tovlane.ini" <<INI
[General]
cameras="[{\"id\":\"$id\",\"name\":\"$name\",\"url\":\"$url\",\"username\":\"\"}]"
selectedCamera=$id
INI
