#!/usr/bin/env bash
# Unpacks the package into a temporary root, as dpkg would install it, and runs
# what it holds: tovlane-probe against the test camera, then tovlane on a
# throw-away X server and session bus with a prepared settings location, until
# it logs its first decoded frame (its trace turned on) and has named its
# decoder, then ends it as logout does, by SIGTERM, which it must end cleanly
# on. Usage: run-installed-package.sh PACKAGE.deb
set -euo pipefail

package=$(realpath "${1:?usage: $0 PACKAGE.deb}")
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
camera=""
cleanup() {
  [ -n "$camera" ] && kill "$camera" 2>/dev/null && wait "$camera" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

dpkg -x "$package" "$work/root"
echo "package $(basename "$package"):"
dpkg-deb --field "$package" Depends
echo "recommends: $(dpkg-deb --field "$package" Recommends)"
dpkg-deb --contents "$package" | awk '{print "  " $6}'

/usr/bin/python3 "$here/camera/test-camera.py" --width 320 --height 180 >"$work/camera.url" &
camera=$!
for _ in $(seq 200); do
  [ -s "$work/camera.url" ] && break
  sleep 0.1
done
url=$(head -n 1 "$work/camera.url")
[ -n "$url" ] || { echo "the test camera did not start"; exit 1; }

echo "--- unpacked tovlane-probe"
"$work/root/usr/bin/tovlane-probe" --frames 1 "$url"

echo "--- unpacked tovlane on Xvfb"
"$here/camera/write-settings.sh" "$work/config" "$url"
log="$work/tovlane.log"
status=0
XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb QT_LOGGING_RULES='tovlane.*=true' timeout 60 \
  xvfb-run -a -s '-screen 0 1280x800x24' "$here/keyring/run-without-keyring.sh" \
  bash -c '"$1" >"$2" 2>&1 & app=$!
           for _ in $(seq 400); do
             grep -q "first frame decoded" "$2" && break
             kill -0 $app 2>/dev/null || break
             sleep 0.1
           done
           kill $app 2>/dev/null; wait $app' _ "$work/root/usr/bin/tovlane" "$log" || status=$?
if ! grep -q "tovlane.decode: first frame decoded: 320x180" "$log"; then
  cat "$log"
  echo "the unpacked tovlane showed no picture"
  exit 1
fi
grep "first frame" "$log"
if ! grep -q "tovlane.decode: decoder: " "$log"; then
  echo "the unpacked tovlane did not name its decoder"
  exit 1
fi
grep "tovlane.decode: decoder: " "$log"
if [ "$status" -ne 0 ]; then
  echo "the unpacked tovlane ended with status $status on SIGTERM"
  exit 1
fi
echo "the installed programs work"
