#!/usr/bin/env bash
# tovlane-probe against ffmpeg and gst-launch-1.0 on the GStreamer test camera
# (1920x1080, 30 fps, H.264, a fresh encoder per client so every client starts
# at a keyframe):
#   1. whole-process wall time to the first decoded picture, median of hyperfine runs;
#   2. CPU seconds (user + sys) to play 20 s of the stream, median of a few runs.
# Between the two, where each client's time to the first picture goes (first-picture-steps.py).
# Install the tools with bench/setup first. Takes about three minutes.
#
#   bench/compare.sh [BUILD_DIR]      (default: build-bench, built as Release)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
first_picture_runs=9
cpu_runs=3
cpu_seconds=20
ttfp_goal=0.7
cpu_goal=1.1

for tool in ffmpeg gst-launch-1.0 hyperfine strace /usr/bin/time /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "compare: $tool is missing; run bench/setup" >&2; exit 1; }
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -j2 -C "$build" tovlane-probe >/dev/null
probe=$build/tools/tovlane-probe

work=$(mktemp -d)
camera_pid=""
cleanup() {
  if [ -n "$camera_pid" ]; then
    kill "$camera_pid" 2>/dev/null || true
    wait "$camera_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

/usr/bin/python3 "$root/tests/camera/test-camera.py" --codec h264 --width 1920 --height 1080 --fps 30 \
  --fresh-encoder >"$work/camera.url" 2>"$work/camera.log" &
camera_pid=$!
for _ in $(seq 100); do
  [ -s "$work/camera.url" ] && break
  sleep 0.1
done
url=$(head -n 1 "$work/camera.url")
if [ -z "$url" ]; then
  echo "compare: the test camera did not start" >&2
  cat "$work/camera.log" >&2
  exit 1
fi

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v r="$1" -v g="$2" 'BEGIN { print (r <= g) ? "met" : "missed" }'; }
hyperfine_median() {
  /usr/bin/python3 -c 'import json, sys
for result in json.load(open(sys.argv[1]))["results"]:
    if result["command"] == sys.argv[2]:
        print(result["median"])' "$1" "$2"
}

echo "== machine"
echo "cpu: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores; kernel $(uname -r)"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "camera: $url ($(tail -n 1 "$work/camera.log" | sed 's/^test-camera: //'), fresh encoder per client)"
echo "ffmpeg: $(ffmpeg -version | head -n 1)"
echo "gst-launch: $(gst-launch-1.0 --version | sed -n 2p)"

echo
echo "== wall time to the first picture ($first_picture_runs runs each, one warm-up)"
# fakesink stops after one buffer: the first decoded picture out of decodebin, then EOS ends gst-launch.
hyperfine --shell=none --style basic --warmup 1 --runs "$first_picture_runs" --export-json "$work/first.json" \
  -n tovlane-probe "$probe --frames 1 $url" \
  -n ffmpeg "ffmpeg -rtsp_transport tcp -fflags nobuffer -flags low_delay -probesize 32 -analyzeduration 0 -i $url -frames:v 1 -f null -" \
  -n gst-launch "gst-launch-1.0 rtspsrc location=$url protocols=tcp latency=0 ! decodebin ! fakesink num-buffers=1"
probe_first=$(hyperfine_median "$work/first.json" tovlane-probe)
ffmpeg_first=$(hyperfine_median "$work/first.json" ffmpeg)
gst_first=$(hyperfine_median "$work/first.json" gst-launch)

echo
echo "== start and exit without a camera (connection refused; all three fail fast)"
hyperfine --shell=none --style basic --ignore-failure --warmup 1 --runs "$first_picture_runs" --export-json "$work/floor.json" \
  -n tovlane-probe "$probe --frames 1 rtsp://127.0.0.1:1/none" \
  -n ffmpeg "ffmpeg -rtsp_transport tcp -i rtsp://127.0.0.1:1/none -frames:v 1 -f null -" \
  -n gst-launch "gst-launch-1.0 rtspsrc location=rtsp://127.0.0.1:1/none protocols=tcp ! decodebin ! fakesink num-buffers=1"

echo
echo "== the way to the first picture, step by step (under strace, 5 runs each)"
/usr/bin/python3 "$root/bench/first-picture-steps.py" --runs 5 "$probe" "$url"

echo
echo "== CPU seconds (user + sys) for ${cpu_seconds} s of the stream ($cpu_runs runs each, alternating)"
# Prints "user sys wall pictures" of one run; the command's output goes to $work/out and $work/err.
timed_run() {
  if ! /usr/bin/time -f "%U %S %e" -o "$work/time" "$@" >"$work/out" 2>"$work/err" </dev/null; then
    echo "compare: failed: $*" >&2
    tail -n 5 "$work/err" >&2
    exit 1
  fi
}
: >"$work/cpu.probe"
: >"$work/cpu.ffmpeg"
for run in $(seq "$cpu_runs"); do
  timed_run "$probe" --json --duration "$cpu_seconds" "$url"
  pictures=$(tail -n 1 "$work/out" | /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["pictures"])')
  read -r user sys wall <"$work/time"
  echo "run $run tovlane-probe: user $user s, sys $sys s, wall $wall s, $pictures pictures"
  awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }' >>"$work/cpu.probe"

  timed_run ffmpeg -rtsp_transport tcp -i "$url" -t "$cpu_seconds" -f null -
  pictures=$(tr '\r' '\n' <"$work/err" | grep -o 'frame= *[0-9]*' | tail -n 1 | tr -dc 0-9)
  read -r user sys wall <"$work/time"
  echo "run $run ffmpeg:        user $user s, sys $sys s, wall $wall s, $pictures pictures"
  awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }' >>"$work/cpu.ffmpeg"
done
probe_cpu=$(median <"$work/cpu.probe")
ffmpeg_cpu=$(median <"$work/cpu.ffmpeg")

first_vs_ffmpeg=$(ratio "$probe_first" "$ffmpeg_first")
first_vs_gst=$(ratio "$probe_first" "$gst_first")
cpu_vs_ffmpeg=$(ratio "$probe_cpu" "$ffmpeg_cpu")
echo
echo "== summary (load average after: $(cut -d' ' -f1-3 /proc/loadavg))"
printf 'first picture, median:  tovlane-probe %.3f s  ffmpeg %.3f s  gst-launch %.3f s\n' \
  "$probe_first" "$ffmpeg_first" "$gst_first"
echo "  tovlane-probe / ffmpeg     = $first_vs_ffmpeg (goal <= $ttfp_goal: $(verdict "$first_vs_ffmpeg" "$ttfp_goal"))"
echo "  tovlane-probe / gst-launch = $first_vs_gst"
printf 'CPU for %s s, median:    tovlane-probe %.2f s  ffmpeg %.2f s\n' "$cpu_seconds" "$probe_cpu" "$ffmpeg_cpu"
echo "  tovlane-probe / ffmpeg     = $cpu_vs_ffmpeg (goal <= $cpu_goal: $(verdict "$cpu_vs_ffmpeg" "$cpu_goal"))"
