#!/usr/bin/env bash
# Tovlane against ffmpeg, ffplay and gst-launch-1.0, side by side in one run,
# every ratio printed with its goal:
#   1. tovlane-probe's whole-process wall time to the first decoded picture on
#      the GStreamer test camera (1080p30, a fresh encoder per client, so every
#      client starts at a keyframe), median of hyperfine runs after a warm-up;
#      then where the time goes, step by step (first-picture-steps.py);
#   2. a camera-like stream served from a file (1920x1080, 25 fps, 4 Mbit/s,
#      temporal noise, a keyframe every 50 pictures, no B-frames; made once
#      with ffmpeg and kept in the cache folder): CPU seconds to decode every
#      picture for a minute, tovlane-probe against ffmpeg;
#   3. the same stream in the app on Xvfb (1280x800, software OpenGL, openbox,
#      a stand-in tray), run by desktop.py: the CPU of a minute kept connected
#      with no view open, the click on the tray icon to the popover's first
#      frame and the attach to the current picture (the app's own log, ten
#      clicks), and CPU and resident memory showing the stream at 440x248 and
#      fullscreen, against ffplay at the same sizes;
#   4. a 4K camera with a sub-stream (bench/compare-substream.sh, which runs
#      alone too).
# Install the tools with bench/setup first. Takes about eleven minutes (three
# more the first time, to make the streams).
#
#   bench/compare.sh [BUILD_DIR]      (default: build-bench, built as Release)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
cache=${TOVLANE_BENCH_CACHE:-$root/.cache/bench}
first_picture_runs=5
decode_seconds=60
unwatched_seconds=60
clicks=10
view_seconds=30
ttfp_goal=0.7
cpu_goal=1.1
unwatched_goal=0.15
attach_goal_ms=150
click_goal_ms=100
view_cpu_goal=0.8
view_rss_goal=0.9

source "$root/bench/common.sh"
require_tools ffmpeg ffplay gst-launch-1.0 hyperfine strace /usr/bin/time /usr/bin/python3 xvfb-run openbox \
  xdotool wmctrl
build_release "$build"

# The camera-like stream, made once: testsrc2's moving pattern under temporal
# noise, so every picture carries new detail the way a sensor's does.
stream=$cache/camera-1080p25-4M.h264
if [ ! -s "$stream" ]; then
  mkdir -p "$cache"
  echo "compare: making the camera-like stream in $stream (about a minute, once)" >&2
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=25,noise=alls=12:allf=t+u" -t 20 \
    -c:v libx264 -preset veryfast -tune zerolatency -bf 0 -g 50 -keyint_min 50 -sc_threshold 0 \
    -b:v 4M -maxrate 4M -bufsize 4M -pix_fmt yuv420p -f h264 "$stream.part"
  mv "$stream.part" "$stream"
fi

work=$(mktemp -d)
trap 'stop_cameras; rm -rf "$work"' EXIT

start_camera pattern --codec h264 --width 1920 --height 1080 --fps 30 --fresh-encoder
start_camera file --codec h264 --fps 25 --file "$stream"
url=$(head -n 1 "$work/pattern.url")
file_url=$(head -n 1 "$work/file.url")

hyperfine_median() {
  /usr/bin/python3 -c 'import json, sys
for result in json.load(open(sys.argv[1]))["results"]:
    if result["command"] == sys.argv[2]:
        print(result["median"])' "$1" "$2"
}

echo "== machine"
print_machine
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "load average before: $load_before"
echo "cameras: $url ($(camera_line pattern), fresh encoder per client)"
echo "         $file_url ($(camera_line file))"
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
hyperfine --shell=none --style basic --ignore-failure --warmup 1 --runs "$first_picture_runs" \
  -n tovlane-probe "$probe --frames 1 rtsp://127.0.0.1:1/none" \
  -n ffmpeg "ffmpeg -rtsp_transport tcp -i rtsp://127.0.0.1:1/none -frames:v 1 -f null -" \
  -n gst-launch "gst-launch-1.0 rtspsrc location=rtsp://127.0.0.1:1/none protocols=tcp ! decodebin ! fakesink num-buffers=1"

echo
echo "== the way to the first picture, step by step (under strace, 5 runs each)"
/usr/bin/python3 "$root/bench/first-picture-steps.py" --runs 5 "$probe" "$url"

echo
echo "== CPU seconds (user + sys) to decode every picture of the camera-like stream for ${decode_seconds} s"
probe_cpu=$(timed_run "$probe" --json --duration "$decode_seconds" "$file_url")
echo "tovlane-probe: $probe_cpu s, $(probe_pictures) pictures"
ffmpeg_cpu=$(timed_run ffmpeg -rtsp_transport tcp -i "$file_url" -t "$decode_seconds" -f null -)
echo "ffmpeg:        $ffmpeg_cpu s, $(ffmpeg_pictures) pictures"

echo
echo "== the app and ffplay on Xvfb, the camera-like stream (about five minutes)"
"$root/tests/camera/write-settings.sh" "$work/config" "$file_url" "Bench camera"
xvfb-run -a -s "-screen 0 1280x800x24" "$root/tests/keyring/run-without-keyring.sh" \
  /usr/bin/python3 "$root/bench/desktop.py" --app "$app" --url "$file_url" --config "$work/config" \
  --camera-name "Bench camera" --work "$work" --results "$work/desktop.json" \
  --unwatched-seconds "$unwatched_seconds" --clicks "$clicks" --view-seconds "$view_seconds" 2>&1 |
  { grep --line-buffered -v "^dbus-daemon.*fd limit" || true; }

echo
echo "== summary (load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg))"
printf 'first picture, median of %s:  tovlane-probe %.3f s  ffmpeg %.3f s  gst-launch %.3f s\n' \
  "$first_picture_runs" "$probe_first" "$ffmpeg_first" "$gst_first"
r=$(ratio "$probe_first" "$ffmpeg_first")
echo "  tovlane-probe / ffmpeg     = $r (goal <= $ttfp_goal: $(verdict "$r" "$ttfp_goal"))"
echo "  tovlane-probe / gst-launch = $(ratio "$probe_first" "$gst_first")"

printf 'decoding every picture, CPU for %s s:  tovlane-probe %.2f s  ffmpeg %.2f s\n' \
  "$decode_seconds" "$probe_cpu" "$ffmpeg_cpu"
r=$(ratio "$probe_cpu" "$ffmpeg_cpu")
echo "  tovlane-probe / ffmpeg     = $r (goal <= $cpu_goal: $(verdict "$r" "$cpu_goal"))"

unwatched_cpu=$(desktop tovlane_unwatched.cpu_s)
printf 'kept connected, no view open, CPU for %s s:  tovlane %.2f s (RSS %s MB)\n' \
  "$unwatched_seconds" "$unwatched_cpu" "$(desktop tovlane_unwatched.rss_avg_mb)"
r=$(ratio "$unwatched_cpu" "$probe_cpu")
echo "  / tovlane-probe decoding every picture = $r (goal <= $unwatched_goal: $(verdict "$r" "$unwatched_goal"))"
r=$(ratio "$unwatched_cpu" "$ffmpeg_cpu")
echo "  / ffmpeg decoding every picture        = $r (goal <= $unwatched_goal: $(verdict "$r" "$unwatched_goal"))"

attach=$(desktop attach_to_current_picture_ms)
echo "attach to the current picture, median of $clicks: $attach ms (goal <= $attach_goal_ms ms: $(verdict "$attach" "$attach_goal_ms"))"
echo "  each: $(list attach_to_current_picture_ms) ms"
click=$(desktop click_to_first_frame_ms)
echo "click to the popover's first frame, median of $clicks: $click ms (goal < $click_goal_ms ms: $(below "$click" "$click_goal_ms"))"
echo "  each: $(list click_to_first_frame_ms) ms (the first click after start first)"

for view in "popover 440x248:tovlane_popover:ffplay_440x248" "fullscreen 1280x800:tovlane_fullscreen:ffplay_fullscreen"; do
  IFS=: read -r title ours theirs <<<"$view"
  printf '%s, %s s:  CPU tovlane %.2f s  ffplay %.2f s\n' "$title" "$view_seconds" \
    "$(desktop "$ours.cpu_s")" "$(desktop "$theirs.cpu_s")"
  r=$(ratio "$(desktop "$ours.cpu_s")" "$(desktop "$theirs.cpu_s")")
  echo "  CPU tovlane / ffplay           = $r (goal <= $view_cpu_goal: $(verdict "$r" "$view_cpu_goal"))"
  for rss in avg peak; do
    r=$(ratio "$(desktop "$ours.rss_${rss}_mb")" "$(desktop "$theirs.rss_${rss}_mb")")
    printf '  RSS %-4s tovlane %6.1f MB  ffplay %6.1f MB  ratio %s (goal <= %s: %s)\n' "$rss" \
      "$(desktop "$ours.rss_${rss}_mb")" "$(desktop "$theirs.rss_${rss}_mb")" "$r" "$view_rss_goal" \
      "$(verdict "$r" "$view_rss_goal")"
  done
done

echo
stop_cameras
cameras=()
"$root/bench/compare-substream.sh" "$build"
