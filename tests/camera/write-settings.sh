#!/usr/bin/env bash
# Writes a Tovlane settings location that watches one camera, or several, for
# a run of the app with XDG_CONFIG_HOME pointed at it. Keeps the other
# settings' defaults (keepConnected on) unless --keep-connected says otherwise.
# SUBSTREAM, when given, is the camera's sub-stream URL (empty for none). More
# cameras follow as URL NAME SUBSTREAM each; the first one is selected.
# Usage: write-settings.sh [--keep-connected true|false] CONFIG_DIR URL [NAME [SUBSTREAM]] [URL NAME SUBSTREAM]...
set -euo pipefail

usage="usage: $0 [--keep-connected true|false] CONFIG_DIR URL [NAME [SUBSTREAM]] [URL NAME SUBSTREAM]..."
keep_connected=""
if [ "${1:-}" = --keep-connected ]; then
  case ${2:-} in
    true | false) keep_connected=$2 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
  shift 2
fi
config=${1:?$usage}
shift
[ $# -ge 1 ] || { echo "$usage" >&2; exit 2; }
# The first camera keeps the id it always had; the others count on from it.
id_of() { printf '6F1C2A0E-4B1D-4C3E-9A55-0B7D2C4E8F%02X' $((0x10 + $1)); }

records=""
index=0
while [ $# -gt 0 ]; do
  url=$1
  name=${2:-Porch}
  substream=${3:-}
  shift $(($# < 3 ? $# : 3))
  substream_field=""
  [ -z "$substream" ] || substream_field=",\\\"substream\\\":\\\"$substream\\\""
  [ -z "$records" ] || records+=","
  records+="{\\\"id\\\":\\\"$(id_of $index)\\\",\\\"name\\\":\\\"$name\\\",\\\"url\\\":\\\"$url\\\",\\\"username\\\":\\\"\\\"$substream_field}"
  index=$((index + 1))
done

mkdir -p "$config/Tovlane"
{
  echo "[General]"
  echo "cameras=\"[$records]\""
  [ -z "$keep_connected" ] || echo "keepConnected=$keep_connected"
  echo "selectedCamera=$(id_of 0)"
} >"$config/Tovlane/Tovlane.ini"
