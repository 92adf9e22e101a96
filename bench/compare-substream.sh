#!/usr/bin/env bash
# A 4K camera with a sub-stream: Tovlane against ffplay and against decoding
# every main-stream picture, side by side in one run, every ratio printed with
# its goal. The camera, made once with ffmpeg into the cache folder from one
# scene (testsrc2 under temporal noise, like a sensor's) and served from the
# files in a loop by two test cameras on 127.0.0.1:
#   main  3840x2160 H.265 (x265 ultrafast), 8 Mbit/s, 25 fps, a keyframe every 2 s;
#   sub    640x360  H.264 (x264),         512 kbit/s, 25 fps, a keyframe every 2 s.
#   1. tovlane-probe --substream: both streams' codec, size and frame rate;
#   2. CPU seconds to decode every main-stream picture for a while,
#      tovlane-probe and ffmpeg, and so the cost of every picture;
#   3. the app on Xvfb with that camera (its record names the sub-stream), run
#      by desktop.py --substream: kept connected with nothing shown, ten clicks
#      (the attach to the current picture, from the app's log), the popover open
#      while ffplay shows the main stream at 440x248 at the same time, and
#      fullscreen openings (the app's log: "fullscreen: main stream shown N ms
#      after opening"; screen captures: the sub-stream's picture meanwhile).
# The app's figures are those of whatever stream it plays: the main stream
# until it plays sub-streams. About five and a half minutes (two more the
# first time, to make the streams). desktop.py's figures and the app's log are
# kept in the cache folder. bench/compare.sh runs it after its own sections.
#
#   bench/compare-substream.sh [BUILD_DIR]      (default: build-bench, built as Release)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
cache=${TOVLANE_BENCH_CACHE:-$root/.cache/bench}
fps=25
keyframe_interval_ms=2000
decode_seconds=20
unwatched_seconds=30
clicks=10
view_seconds=30
openings=5
gap_seconds=21 # more than the 20 s the app keeps a stream nobody watches
popover_cpu_goal=0.25
popover_rss_goal=0.6
attach_goal_ms=100
unwatched_goal=0.02
fullscreen_goal_ms=$((keyframe_interval_ms + 500))

source "$root/bench/common.sh"
require_tools ffmpeg ffplay /usr/bin/time /usr/bin/python3 xvfb-run openbox xdotool wmctrl
build_release "$build"

# Both streams from one run of one scene, so that they show the same picture.
main_stream=$cache/camera-2160p25-8M.h265
sub_stream=$cache/camera-360p25-512k.h264
if [ ! -s "$main_stream" ] || [ ! -s "$sub_stream" ]; then
  mkdir -p "$cache"
  echo "compare: making the 4K camera's two streams in $cache (about two minutes, once)" >&2
  ffmpeg -v error -y -f lavfi -t 10 -i "testsrc2=size=3840x2160:rate=$fps" \
    -filter_complex "[0:v]noise=alls=12:allf=t+u,split=2[main][small];[small]scale=640:360[sub]" \
    -map "[main]" -c:v libx265 -preset ultrafast -tune zerolatency -g 50 -keyint_min 50 \
    -b:v 8M -maxrate 8M -bufsize 8M -x265-params "scenecut=0:open-gop=0:bframes=0:repeat-headers=1:log-level=error" \
    -pix_fmt yuv420p -f hevc "$main_stream.part" \
    -map "[sub]" -c:v libx264 -preset veryfast -tune zerolatency -bf 0 -g 50 -keyint_min 50 -sc_threshold 0 \
    -b:v 512k -maxrate 512k -bufsize 512k -pix_fmt yuv420p -f h264 "$sub_stream.part"
  mv "$main_stream.part" "$main_stream"
  mv "$sub_stream.part" "$sub_stream"
fi

work=$(mktemp -d)
trap 'stop_cameras; rm -rf "$work"' EXIT
start_camera main --codec h265 --fps "$fps" --file "$main_stream"
start_camera sub --codec h264 --fps "$fps" --file "$sub_stream"
main_url=$(head -n 1 "$work/main.url")
sub_url=$(head -n 1 "$work/sub.url")

echo "== a 4K camera with a sub-stream: machine"
print_machine
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "load average before: $load_before"
echo "main stream: $main_url ($(camera_line main))"
echo "sub-stream:  $sub_url ($(camera_line sub))"

echo
echo "== the camera's two streams, as tovlane-probe --substream sees them"
"$probe" --json --substream "$sub_url" "$main_url" >"$work/streams.json"
# Prints each stream's summary; fails unless both are what the files hold.
/usr/bin/python3 - "$work/streams.json" "$fps" <<'PY'
import json, sys
expected = {"main": ("H.265", 3840, 2160), "sub": ("H.264", 640, 360)}
fps = float(sys.argv[2])
wrong = []
for line in open(sys.argv[1]):
    event = json.loads(line)
    if event["event"] != "summary":
        continue
    stream = event["stream"]
    seen = (event.get("codec"), event.get("width"), event.get("height"))
    print(f"{stream}: {seen[0]} {seen[1]}x{seen[2]} {event.get('fps')} fps" + (f", failed: {event['failed']}" if "failed" in event else ""))
    if seen != expected[stream] or event.get("fps") != fps:
        wrong.append(stream)
if wrong:
    sys.exit(f"compare: the camera's streams are not as made: {', '.join(wrong)}")
PY

echo
echo "== CPU seconds (user + sys) to decode every main-stream picture for ${decode_seconds} s"
sent=$((fps * decode_seconds))
probe_cpu=$(timed_run "$probe" --json --duration "$decode_seconds" "$main_url")
probe_pictures=$(probe_pictures)
echo "tovlane-probe: $probe_cpu s, $probe_pictures of the $sent pictures"
ffmpeg_cpu=$(timed_run ffmpeg -rtsp_transport tcp -i "$main_url" -t "$decode_seconds" -f null -)
ffmpeg_pictures=$(ffmpeg_pictures)
echo "ffmpeg:        $ffmpeg_cpu s, $ffmpeg_pictures of the $sent pictures"

echo
echo "== the app and ffplay on Xvfb, the camera with its sub-stream (about five minutes)"
"$root/tests/camera/write-settings.sh" "$work/config" "$main_url" "Bench camera" "$sub_url"
xvfb-run -a -s "-screen 0 1280x800x24" "$root/tests/keyring/run-without-keyring.sh" \
  /usr/bin/python3 "$root/bench/desktop.py" --app "$app" --url "$main_url" --substream "$sub_url" \
  --config "$work/config" --camera-name "Bench camera" --work "$work" --results "$work/desktop.json" \
  --unwatched-seconds "$unwatched_seconds" --clicks "$clicks" --view-seconds "$view_seconds" \
  --openings "$openings" --gap-seconds "$gap_seconds" 2>&1 |
  { grep --line-buffered -v "^dbus-daemon.*fd limit" || true; }
[ -s "$work/desktop.json" ] || { echo "compare: desktop.py left no results" >&2; exit 1; }
# Kept for a closer look: every figure (each screen capture's grey levels too) and the app's log.
cp "$work/desktop.json" "$cache/substream-desktop.json"
cp "$work/tovlane.log" "$cache/substream-tovlane.log"

echo
echo "== summary, a 4K camera with a sub-stream (load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg))"
echo "streams the app connected to, in order: $(list streams_connected)"
kept=$(list streams_connected_unwatched)
[ "$kept" = sub ] || echo "  (kept connected on \"$kept\", not the sub-stream alone: the figures below are the main stream's)"

tovlane_cpu=$(desktop tovlane_popover.cpu_s)
ffplay_cpu=$(desktop ffplay_440x248.cpu_s)
printf 'popover open, beside ffplay showing the main stream at 440x248, %s s together:  CPU tovlane %.2f s  ffplay %.2f s\n' \
  "$view_seconds" "$tovlane_cpu" "$ffplay_cpu"
r=$(ratio "$tovlane_cpu" "$ffplay_cpu")
echo "  CPU tovlane / ffplay = $r (goal <= $popover_cpu_goal: $(verdict "$r" "$popover_cpu_goal"))"
for rss in avg peak; do
  r=$(ratio "$(desktop "tovlane_popover.rss_${rss}_mb")" "$(desktop "ffplay_440x248.rss_${rss}_mb")")
  printf '  RSS %-4s tovlane %6.1f MB  ffplay %6.1f MB  ratio %s (goal <= %s: %s)\n' "$rss" \
    "$(desktop "tovlane_popover.rss_${rss}_mb")" "$(desktop "ffplay_440x248.rss_${rss}_mb")" "$r" "$popover_rss_goal" \
    "$(verdict "$r" "$popover_rss_goal")"
done
[ "$(desktop popover_open_throughout)" = True ] || echo "  (the popover had closed by the end: these figures do not hold)"

attach=$(desktop attach_to_current_picture_ms)
echo "click to the current picture, median of $clicks: $attach ms (goal <= $attach_goal_ms ms: $(verdict "$attach" "$attach_goal_ms"))"
echo "  each: $(list attach_to_current_picture_ms) ms"

unwatched_cpu=$(desktop tovlane_unwatched.cpu_s)
every_picture=$((fps * unwatched_seconds))
printf 'kept connected, nothing shown, CPU for %s s:  tovlane %.2f s (RSS %s MB)\n' \
  "$unwatched_seconds" "$unwatched_cpu" "$(desktop tovlane_unwatched.rss_avg_mb)"
# Decoding falls behind a 4K stream on a small machine: the cost of every
# picture is the cost per decoded picture times the pictures sent.
for decoder in "tovlane-probe:$probe_cpu:$probe_pictures" "ffmpeg:$ffmpeg_cpu:$ffmpeg_pictures"; do
  IFS=: read -r name cpu pictures <<<"$decoder"
  cost=$(awk -v c="$cpu" -v p="$pictures" -v n="$every_picture" 'BEGIN { printf "%.2f", c / p * n }')
  r=$(ratio "$unwatched_cpu" "$cost")
  printf '  / %s decoding all %s main-stream pictures (%.1f ms each: %s s) = %s (goal <= %s: %s)\n' "$name" \
    "$every_picture" "$(awk -v c="$cpu" -v p="$pictures" 'BEGIN { print c / p * 1000 }')" "$cost" "$r" \
    "$unwatched_goal" "$(verdict "$r" "$unwatched_goal")"
done

echo "fullscreen, $openings openings from the tray menu, each over ${gap_seconds} s after the last one closed:"
/usr/bin/python3 - "$work/desktop.json" "$fullscreen_goal_ms" <<'PY'
import json, sys
openings = json.load(open(sys.argv[1]))["fullscreen_openings"]
goal = int(sys.argv[2])
shown = [o["main_shown_ms"] for o in openings]
for index, o in enumerate(openings, 1):
    main = f"main stream shown after {o['main_shown_ms']} ms" if o["main_shown_ms"] is not None else "main stream not logged"
    picture = (f"a picture on screen from {o['first_picture_on_screen_ms']} ms, "
               f"{o['blank_frames_after_first_picture']} blank captures after it"
               if o["first_picture_on_screen_ms"] is not None else "no picture on screen before it")
    print(f"  {index}: {main}; {picture}")
if None in shown:
    print(f"  main stream shown <= {goal} ms after opening: not measured (the app does not log it yet)")
else:
    print(f"  main stream shown <= {goal} ms after opening, worst of {len(shown)}: {max(shown)} ms "
          f"({'met' if max(shown) <= goal else 'missed'})")
held = all(o["first_picture_on_screen_ms"] is not None and o["blank_frames_after_first_picture"] == 0
           and o["picture_once_main_shown"] is not False for o in openings)
verdict = "met" if held else "missed"
if None in shown:
    verdict += " (no switch to the main stream logged: the one stream the app played was on screen)"
print(f"  a picture on screen all the while until the main stream's: {verdict}")
PY
