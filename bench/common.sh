# What the comparison scripts share, sourced by bench/compare.sh,
# bench/compare-substream.sh and bench/compare-grid.sh: the tool check, the
# Release build, the test cameras on 127.0.0.1, CPU timing and the ratio
# arithmetic. Expects $root (the source tree) and $work (a scratch folder
# removed on exit).
# shellcheck shell=bash disable=SC2154

# Exits when one of the tools is missing.
require_tools() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "compare: $tool is missing; run bench/setup" >&2; exit 1; }
  done
}

# Builds tovlane and tovlane-probe as Release in the folder; sets $probe and $app.
build_release() {
  local build=$1
  local launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
  ninja -j2 -C "$build" tovlane-probe tovlane >/dev/null
  # shellcheck disable=SC2034 # for the caller
  probe=$build/tools/tovlane-probe
  # shellcheck disable=SC2034
  app=$build/src/app/tovlane
}

cameras=()
stop_cameras() {
  for pid in "${cameras[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}

# Starts the test camera with the arguments; its URL goes to $work/NAME.url.
start_camera() {
  local name=$1
  shift
  /usr/bin/python3 "$root/tests/camera/test-camera.py" "$@" >"$work/$name.url" 2>"$work/$name.log" &
  cameras+=($!)
  for _ in $(seq 100); do
    [ -s "$work/$name.url" ] && break
    sleep 0.1
  done
  if [ ! -s "$work/$name.url" ]; then
    echo "compare: the test camera did not start" >&2
    cat "$work/$name.log" >&2
    exit 1
  fi
}

# What the camera said of itself on stderr: codec, picture, rate.
camera_line() { tail -n 1 "$work/$1.log" | sed 's/^test-camera: //'; }

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v r="$1" -v g="$2" 'BEGIN { print (r <= g) ? "met" : "missed" }'; }
below() { awk -v r="$1" -v g="$2" 'BEGIN { print (r < g) ? "met" : "missed" }'; }

# Prints the CPU seconds (user + sys) of one run; the command's output goes to $work/out and $work/err.
timed_run() {
  if ! /usr/bin/time -f "%U %S %e" -o "$work/time" "$@" >"$work/out" 2>"$work/err" </dev/null; then
    echo "compare: failed: $*" >&2
    tail -n 5 "$work/err" >&2
    exit 1
  fi
  read -r user sys _ <"$work/time"
  awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }'
}

# The pictures of the last timed run: tovlane-probe --json's "done" line, or ffmpeg's progress.
probe_pictures() { tail -n 1 "$work/out" | /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["pictures"])'; }
ffmpeg_pictures() { tr '\r' '\n' <"$work/err" | grep -o 'frame= *[0-9]*' | tail -n 1 | tr -dc 0-9; }

# A figure of desktop.py's results by its dotted key (the median of a list), or a list joined by commas.
desktop() {
  /usr/bin/python3 -c 'import json, statistics, sys
value = json.load(open(sys.argv[1]))
for key in sys.argv[2].split("."):
    value = value[key]
print(statistics.median(value) if isinstance(value, list) else value)' "$work/desktop.json" "$1"
}
list() { /usr/bin/python3 -c 'import json, sys; print(*json.load(open(sys.argv[1]))[sys.argv[2]], sep=", ")' "$work/desktop.json" "$1"; }

print_machine() {
  echo "cpu: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores; kernel $(uname -r)"
  echo "ffmpeg: $(ffmpeg -version | head -n 1)"
}
