#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop reads
# from it: both programs and their manual pages are there, the desktop entry
# and the AppStream description validate without an error or a warning.
# Usage: validate-installed.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

status=0
for file in bin/tovlane bin/tovlane-probe share/man/man1/tovlane.1.gz share/man/man1/tovlane-probe.1.gz \
  share/icons/hicolor/scalable/apps/org.tovlane.Tovlane.svg; do
  [ -s "$prefix/$file" ] || { echo "not installed: $file"; status=1; }
done

# Both tools exit 0 on warnings: anything they print above a hint fails.
desktop=$(desktop-file-validate "$prefix/share/applications/tovlane.desktop" 2>&1) || status=1
if grep -E 'error|warning' <<<"$desktop"; then status=1; fi
metainfo=$(appstreamcli validate --no-net "$prefix/share/metainfo/org.tovlane.Tovlane.metainfo.xml" 2>&1) || status=1
if grep -E '^[EW]:' <<<"$metainfo"; then status=1; fi
echo "$desktop" "$metainfo"
exit $status
