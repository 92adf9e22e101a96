#!/usr/bin/env bash
# Each program's manual page names exactly the options its --help lists.
# Usage: man-pages-match-help.sh MAN_DIR PROGRAM...
set -euo pipefail

man_dir=${1:?usage: $0 MAN_DIR PROGRAM...}
shift
status=0
for program in "$@"; do
  page="$man_dir/$(basename "$program").1"
  from_help=$("$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
  from_page=$(sed 's/\\-/-/g' "$page" | grep -o -- '--[a-z][a-z-]*' | sort -u)
  if [ "$from_help" != "$from_page" ]; then
    echo "$(basename "$program"): --help and $(basename "$page") differ (< only in --help, > only in the page):"
    diff <(echo "$from_help") <(echo "$from_page") | grep '^[<>]' || true
    status=1
  fi
done
exit $status
