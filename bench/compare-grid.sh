#!/usr/bin/env bash
# Four cameras at once: Tovlane's All Cameras window against four ffplay
# windows, side by side in one run, every ratio printed with its goal. Each
# camera has a main stream and a sub-stream, made once with ffmpeg into the
# cache folder from one scene (testsrc2 under temporal noise, like a sensor's)
# and served from the files in a loop by eight test cameras on 127.0.0.1:
#   main  1920x1080 H.264 (x264), 4 Mbit/s,   25 fps, a keyframe every 2 s;
#   sub    640x360  H.264 (x264), 512 kbit/s, 25 fps, a keyframe every 2 s.
# A copying client (ffmpeg -c copy, no decoding) holds each sub-stream for the
# whole run, so the shared media keeps playing as a camera's does and every
# viewer joins mid-GOP; without it each opening would get the file's first
# keyframe at once. The four start a quarter of the keyframe interval apart,
# so the cameras' keyframes do not come at the same moment.
#   1. tovlane-probe --substream: each camera's two streams' codec, size and rate;
#   2. the app on Xvfb (keepConnected off, so only the grid connects), run by
#      grid.py: `tovlane --all-cameras` from a second start, the grid at
#      1280x720, its CPU and resident memory; then four ffplay windows of the
#      sub-streams at 640x360 at once, the same figures summed; the time from
#      each of 5 openings to each tile's first picture (the app's log).
# About three and a half minutes (a few seconds more the first time, to make
# the streams).
# grid.py's figures, the app's log, the first opening's screenshot and one of
# the four ffplay windows are kept in the cache folder.
#
#   bench/compare-grid.sh [BUILD_DIR]      (default: build-bench, built as Release)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
cache=${TOVLANE_BENCH_CACHE:-$root/.cache/bench}
fps=25
keyframe_interval_ms=2000
view_seconds=30
openings=5
gap_seconds=22 # more than the 20 s the app keeps the selected camera's stream, and the tiles' 10 s
cpu_goal=1.0
rss_goal=0.5
live_goal_ms=2000

source "$root/bench/common.sh"
require_tools ffmpeg ffplay /usr/bin/python3 xvfb-run openbox xdotool wmctrl
build_release "$build"

# Both streams from one run of one scene, so that they show the same picture.
main_stream=$cache/grid-1080p25-4M.h264
sub_stream=$cache/grid-360p25-512k.h264
if [ ! -s "$main_stream" ] || [ ! -s "$sub_stream" ]; then
  mkdir -p "$cache"
  echo "compare: making the cameras' two streams in $cache (once)" >&2
  gop=$((fps * keyframe_interval_ms / 1000))
  ffmpeg -v error -y -f lavfi -t 20 -i "testsrc2=size=1920x1080:rate=$fps" \
    -filter_complex "[0:v]noise=alls=12:allf=t+u,split=2[main][small];[small]scale=640:360[sub]" \
    -map "[main]" -c:v libx264 -preset veryfast -tune zerolatency -bf 0 -g $gop -keyint_min $gop -sc_threshold 0 \
    -b:v 4M -maxrate 4M -bufsize 4M -pix_fmt yuv420p -f h264 "$main_stream.part" \
    -map "[sub]" -c:v libx264 -preset veryfast -tune zerolatency -bf 0 -g $gop -keyint_min $gop -sc_threshold 0 \
    -b:v 512k -maxrate 512k -bufsize 512k -pix_fmt yuv420p -f h264 "$sub_stream.part"
  mv "$main_stream.part" "$main_stream"
  mv "$sub_stream.part" "$sub_stream"
fi

work=$(mktemp -d)
holders=()
stop_holders() {
  for pid in "${holders[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap 'stop_holders; stop_cameras; rm -rf "$work"' EXIT
main_urls=()
sub_urls=()
for n in 1 2 3 4; do
  start_camera "main$n" --codec h264 --fps "$fps" --file "$main_stream"
  start_camera "sub$n" --codec h264 --fps "$fps" --file "$sub_stream"
  main_urls+=("$(head -n 1 "$work/main$n.url")")
  sub_urls+=("$(head -n 1 "$work/sub$n.url")")
done
for url in "${sub_urls[@]}"; do
  ffmpeg -nostdin -v error -rtsp_transport tcp -i "$url" -map 0:v -c copy -f null - 2>>"$work/holders.log" &
  holders+=($!)
  sleep "$(awk -v ms="$keyframe_interval_ms" 'BEGIN { print ms / 4000 }')"
done

echo "== four cameras at once: machine"
print_machine
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "load average before: $load_before"
for n in 1 2 3 4; do
  echo "camera $n: main ${main_urls[n - 1]}, sub ${sub_urls[n - 1]}"
done
echo "each: $(camera_line main1); $(camera_line sub1)"

echo
echo "== the cameras' streams, as tovlane-probe --substream sees them"
for n in 1 2 3 4; do
  "$probe" --json --substream "${sub_urls[n - 1]}" "${main_urls[n - 1]}" >"$work/streams.json"
  # Prints each stream's summary; fails unless both are what the files hold.
  /usr/bin/python3 - "$work/streams.json" "$fps" "$n" <<'PY'
import json, sys
expected = {"main": ("H.264", 1920, 1080), "sub": ("H.264", 640, 360)}
fps = float(sys.argv[2])
wrong = []
for line in open(sys.argv[1]):
    event = json.loads(line)
    if event["event"] != "summary":
        continue
    stream = event["stream"]
    seen = (event.get("codec"), event.get("width"), event.get("height"))
    print(f"camera {sys.argv[3]} {stream}: {seen[0]} {seen[1]}x{seen[2]} {event.get('fps')} fps"
          + (f", failed: {event['failed']}" if "failed" in event else ""))
    if seen != expected[stream] or event.get("fps") != fps:
        wrong.append(stream)
if wrong:
    sys.exit(f"compare: the camera's streams are not as made: {', '.join(wrong)}")
PY
done

echo
echo "== the app's grid and four ffplay windows on Xvfb (about three minutes)"
settings=()
for n in 1 2 3 4; do
  settings+=("${main_urls[n - 1]}" "Camera $n" "${sub_urls[n - 1]}")
done
"$root/tests/camera/write-settings.sh" --keep-connected false "$work/config" "${settings[@]}"
driver=(--app "$app" --config "$work/config" --work "$work" --results "$work/grid.json"
  --view-seconds "$view_seconds" --openings "$openings" --gap-seconds "$gap_seconds")
for n in 1 2 3 4; do
  driver+=(--url "${main_urls[n - 1]}" --substream "${sub_urls[n - 1]}")
done
xvfb-run -a -s "-screen 0 1280x800x24" "$root/tests/keyring/run-without-keyring.sh" \
  /usr/bin/python3 "$root/bench/grid.py" "${driver[@]}" 2>&1 |
  { grep --line-buffered -v "^dbus-daemon.*fd limit" || true; }
[ -s "$work/grid.json" ] || { echo "compare: grid.py left no results" >&2; exit 1; }
# Kept for a closer look: every figure, the app's log and the first opening's screen.
cp "$work/grid.json" "$cache/grid.json"
cp "$work/tovlane.log" "$cache/grid-tovlane.log"
cp "$work/grid-opening-1.png" "$cache/grid-opening-1.png"
cp "$work/ffplay.png" "$cache/grid-ffplay.png"

echo
echo "== summary, four cameras at once (load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg))"
/usr/bin/python3 - "$work/grid.json" "$view_seconds" "$cpu_goal" "$rss_goal" "$live_goal_ms" <<'PY'
import json, statistics, sys
results = json.load(open(sys.argv[1]))
seconds, cpu_goal, rss_goal, live_goal = sys.argv[2], float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
verdict = lambda ratio, goal: "met" if ratio <= goal else "missed"
app, ffplay = results["tovlane_grid"], results["ffplay_4x640x360"]
print(f"the grid at 1280x720, beside four ffplay windows of the sub-streams at 640x360, {seconds} s each:")
ratio = app["cpu_s"] / ffplay["cpu_s"]
print(f"  CPU tovlane {app['cpu_s']:.2f} s  ffplay x4 {ffplay['cpu_s']:.2f} s  "
      f"ratio {ratio:.2f} (goal <= {cpu_goal}: {verdict(ratio, cpu_goal)})")
for rss in ("avg", "peak"):
    a, f = app[f"rss_{rss}_mb"], ffplay[f"rss_{rss}_mb"]
    print(f"  RSS {rss:<4} tovlane {a:6.1f} MB  ffplay x4 {f:6.1f} MB  ratio {f'{a / f:.2f}'} "
          f"(goal <= {rss_goal}: {verdict(a / f, rss_goal)})")
frames = results["grid_frames"]
if frames["per_second"] is not None:
    print(f"  the grid's window drew {frames['per_second']:g} frames a second, {frames['ms_each']:g} ms each "
          f"(the four cameras send 25 pictures a second each, out of step)")
print("  ffplay each: " + ", ".join(f"{e['cpu_s']:.2f} s {e['rss_avg_mb']:.1f} MB" for e in results["ffplay_each"]))
if not results["grid_open_throughout"]:
    print("  (the grid had closed by the end: these figures do not hold)")
if not results["ffplay_running_throughout"]:
    print("  (an ffplay had ended by the end: these figures do not hold)")

openings = results["openings"]
print(f"time from opening to each tile's first picture, {len(openings)} openings (the app's log):")
slowest = []
for index, o in enumerate(openings, 1):
    tiles = o["tiles_ms"]
    worst = None if None in tiles else max(tiles)
    slowest.append(worst)
    shown = ", ".join("never" if t is None else f"{t}" for t in tiles)
    live = sum(q["moving_picture"] for q in o["on_screen"])
    extra = [c for c in o["connected"] if not c.startswith("sub")] or ""
    connected = ", ".join("never" if t is None else f"{t}" for t in o["connected_ms"])
    print(f"  {index}: tiles {shown} ms (connected {connected} ms), slowest {worst if worst is not None else 'never'}; "
          f"{live} of 4 quadrants a moving picture; connected to {', '.join(o['connected'])}"
          + (f" (not a sub-stream: {', '.join(extra)})" if extra else ""))
every = [t for o in openings for t in o["tiles_ms"]]
if None in slowest:
    print(f"  a tile that never went live: all four live <= {live_goal} ms: missed")
else:
    median = statistics.median(slowest)
    per_tile = [statistics.median(o["tiles_ms"][n] for o in openings) for n in range(4)]
    print(f"  each tile, median of {len(openings)}: {', '.join(f'{t:g}' for t in per_tile)} ms; "
          f"every tile: {statistics.median(every):g} ms")
    print(f"  slowest tile, median of {len(slowest)}: {median:g} ms "
          f"(goal: all four <= {live_goal} ms: {verdict(median, live_goal)}; worst {max(slowest)} ms)")
PY
