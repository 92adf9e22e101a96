#!/usr/bin/env bash
# Writes a Tovlane settings location that watches one camera, for a run of the
# app with XDG_CONFIG_HOME pointed at it. Keeps the other settings' defaults
# (keepConnected on). SUBSTREAM, when given, is the camera's sub-stream URL.
# Usage: write-settings.sh CONFIG_DIR URL [NAME [SUBSTREAM]]
set -euo pipefail

usage="usage: $0 CONFIG_DIR URL [NAME [SUBSTREAM]]"
config=${1:?$usage}
url=${2:?$usage}
name=${3:-Porch}
substream=${4:-}
id=6F1C2A0E-4B1D-4C3E-9A55-0B7D2C4E8F10
substream_field=""
[ -z "$substream" ] || substream_field=",\\\"substream\\\":\\\"$substream\\\""
mkdir -p "$config/Tovlane"
cat >"$config/Tovlane/Tovlane.ini" <<INI
[General]
cameras="[{\"id\":\"$id\",\"name\":\"$name\",\"url\":\"$url\",\"username\":\"\"$substream_field}]"
selectedCamera=$id
INI
