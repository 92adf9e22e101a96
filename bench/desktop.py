#!/usr/bin/python3
"""Tovlane as a tray user runs it, against ffplay, on this X server: run by
bench/compare.sh inside xvfb-run (1280x800) and tests/keyring/run-without-keyring.sh
(a private session bus, a scratch home).

With openbox as the window manager and bench/tray-host.py as the panel:
  1. Tovlane starts into the tray with keepConnected (the default): its CPU
     over --unwatched-seconds while nobody watches;
  2. --clicks clicks on the tray icon, each after a different time hidden so
     that they land all over the keyframe interval: the app's own log says how
     long each popover took to its first frame and how long after the attach
     the current picture was there;
  3. the popover open (the picture at 440x248), then fullscreen (1280x800) from
     the tray menu: CPU and resident memory over --view-seconds each;
  4. ffplay on the same stream at 440x248, then fullscreen: the same figures.

With --substream (the camera's record names that URL as its sub-stream, and
--url is its main stream), the run follows a camera with a sub-stream instead:
  1. kept connected with nothing shown, and which streams the app connected to;
  2. the --clicks clicks on the tray icon, as above;
  3. the popover open while ffplay shows the main stream at 440x248 beside it:
     both processes' CPU and resident memory over the same --view-seconds;
  4. --openings openings of fullscreen from the tray menu, --gap-seconds apart
     (longer than the app keeps a stream nobody watches, so each opening
     connects the main stream afresh), each while the screen is captured five
     times a second: when the app's log says the main stream was shown, when
     a picture was first on screen, and whether the screen went blank between
     the two.

Writes the figures as JSON to --results; progress goes to stderr.
"""

import argparse
import contextlib
import json
import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TICKS = os.sysconf("SC_CLK_TCK")
WARM_UP_SECONDS = 3


def say(text):
    print(f"desktop: {text}", file=sys.stderr, flush=True)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def resident_mb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def measure_together(pids, seconds):
    """Each process's CPU seconds (user + sys) and resident memory (average and
    peak, MB) over the same period."""
    start_cpu = [cpu_seconds(pid) for pid in pids]
    samples = [[] for _ in pids]
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for pid, taken in zip(pids, samples):
            taken.append(resident_mb(pid))
        time.sleep(0.25)
    return [{"cpu_s": round(cpu_seconds(pid) - start, 2),
             "rss_avg_mb": round(statistics.mean(taken), 1),
             "rss_peak_mb": round(max(taken), 1)} for pid, start, taken in zip(pids, start_cpu, samples)]


def measure(pid, seconds):
    return measure_together([pid], seconds)[0]


def wait_for(condition, timeout, what):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.05)
    raise SystemExit(f"desktop: timed out waiting for {what}")


def visible_window(title_pattern):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title_pattern],
                           capture_output=True, text=True)
    return found.stdout.split()[0] if found.returncode == 0 and found.stdout.split() else None


class Log:
    """A process's output file, read as it grows."""

    def __init__(self, path):
        self.path = path

    def text(self):
        with open(self.path, errors="replace") as log:
            return log.read()

    def numbers(self, pattern):
        return [int(n) for n in re.findall(pattern, self.text())]


FIRST_FRAME = r"popover: first frame (\d+) ms after it was asked for"
CURRENT_PICTURE = r"watched: current picture (\d+) ms after attach"
MAIN_SHOWN = r"fullscreen: main stream shown (\d+) ms after opening"
CONNECTED_PORT = r"TCP connected to [^\s]+:(\d+)"


def start_window_manager():
    openbox = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: subprocess.run(["wmctrl", "-m"], capture_output=True).returncode == 0, 10, "openbox")
    return openbox


def stop(process):
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def click(service):
    subprocess.run(["/usr/bin/python3", f"{HERE}/tray-host.py", "click", service], check=True)


def choose_from_menu(service, label):
    subprocess.run(["/usr/bin/python3", f"{HERE}/tray-host.py", "menu", service, label], check=True)


@contextlib.contextmanager
def tovlane_running(args):
    """Tovlane in the stand-in tray with its whole trace on; yields the process, its log and its tray item."""
    host = subprocess.Popen(["/usr/bin/python3", f"{HERE}/tray-host.py", "serve"], stdout=subprocess.PIPE, text=True)
    time.sleep(0.5)  # the watcher's name is taken before Tovlane asks for it
    log_path = os.path.join(args.work, "tovlane.log")
    environment = dict(os.environ, XDG_CONFIG_HOME=args.config, QT_QPA_PLATFORM="xcb",
                       QT_LOGGING_RULES="tovlane.*=true")
    with open(log_path, "w") as log_file:
        app = subprocess.Popen([args.app], env=environment, stdout=log_file, stderr=subprocess.STDOUT)
    log = Log(log_path)
    try:
        service = host.stdout.readline().strip()
        if not service:
            raise SystemExit("desktop: Tovlane registered no tray icon")
        wait_for(lambda: "first frame decoded" in log.text(), 30, "Tovlane's first picture")
        time.sleep(WARM_UP_SECONDS)
        yield app, log, service
    finally:
        stop(app)
        stop(host)


def click_through(args, log, service):
    """The clicks on the tray icon; the popover's first frame and the attach to the current picture, per click."""
    say(f"{args.clicks} clicks on the tray icon")
    first_frames = len(log.numbers(FIRST_FRAME))
    current_pictures = len(log.numbers(CURRENT_PICTURE))
    for index in range(args.clicks):
        shown = len(log.numbers(FIRST_FRAME))
        click(service)
        wait_for(lambda: len(log.numbers(FIRST_FRAME)) > shown, 10, "the popover's first frame")
        time.sleep(1)
        click(service)
        # Hidden for 1 to 3 s: the next click lands elsewhere in a 2 s keyframe interval.
        time.sleep(1 + (index * 0.7) % 2)
    return log.numbers(FIRST_FRAME)[first_frames:], log.numbers(CURRENT_PICTURE)[current_pictures:]


def tovlane_in_the_tray(args, results):
    with tovlane_running(args) as (app, log, service):
        say(f"Tovlane in the tray, nobody watching: {args.unwatched_seconds} s")
        results["tovlane_unwatched"] = measure(app.pid, args.unwatched_seconds)

        results["click_to_first_frame_ms"], results["attach_to_current_picture_ms"] = click_through(args, log, service)

        click(service)
        wait_for(lambda: visible_window("^Tovlane$"), 10, "the popover")
        time.sleep(WARM_UP_SECONDS)
        say(f"the popover open: {args.view_seconds} s")
        results["tovlane_popover"] = measure(app.pid, args.view_seconds)

        choose_from_menu(service, "Fullscreen")
        wait_for(lambda: visible_window(f"^{args.camera_name}$"), 10, "the fullscreen window")
        time.sleep(WARM_UP_SECONDS)
        say(f"fullscreen: {args.view_seconds} s")
        results["tovlane_fullscreen"] = measure(app.pid, args.view_seconds)


def start_ffplay(url, size_arguments):
    player = subprocess.Popen(["ffplay", "-hide_banner", "-loglevel", "error", "-an", "-rtsp_transport", "tcp",
                               "-window_title", "ffplay"] + size_arguments + [url], stdin=subprocess.DEVNULL)
    try:
        wait_for(lambda: visible_window("^ffplay$"), 20, "ffplay's window")
        time.sleep(WARM_UP_SECONDS + 2)  # up to a keyframe interval before the first picture
    except BaseException:
        stop(player)
        raise
    return player


def ffplay(args, results, name, size_arguments):
    player = start_ffplay(args.url, size_arguments)
    try:
        say(f"{name}: {args.view_seconds} s")
        results[name] = measure(player.pid, args.view_seconds)
    finally:
        stop(player)


class ScreenWatch:
    """The whole screen five times a second, shrunk to 160x100 grey levels
    (ffmpeg's x11grab, a few percent of a core)."""

    SIZE = (160, 100)

    def __init__(self):
        self.capture = subprocess.Popen(
            ["ffmpeg", "-v", "error", "-f", "x11grab", "-draw_mouse", "0", "-framerate", "5", "-i",
             os.environ["DISPLAY"], "-vf", f"scale={self.SIZE[0]}:{self.SIZE[1]},format=gray", "-f", "rawvideo", "-"],
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)

    def next_frame(self):
        wanted = self.SIZE[0] * self.SIZE[1]
        frame = self.capture.stdout.read(wanted)
        if len(frame) != wanted:
            raise SystemExit("desktop: the screen capture ended")
        return frame

    def stop(self):
        stop(self.capture)
        self.capture.stdout.close()


# A camera's picture spreads over many grey levels; a black window with a
# spinner or a line of text, or the bare root window, hardly any.
PICTURE_SPREAD = 25


def grey_levels(frame):
    """Spread (standard deviation) and mean of the grey levels: a black window has both low."""
    return round(statistics.pstdev(frame), 1), round(statistics.mean(frame), 1)


def port_of(url):
    return int(re.match(r"rtsps?://[^/:]+:(\d+)", url).group(1))


def streams_connected(args, log):
    """Which of the camera's streams the app has connected to so far, in order."""
    names = {port_of(args.url): "main", port_of(args.substream): "sub"}
    return [names.get(port, f"port {port}") for port in log.numbers(CONNECTED_PORT)]


def popover_beside_ffplay(args, results, app, service):
    # ffplay first, as the popover closes when it loses focus; top right, clear
    # of the popover, which opens at the pointer in the middle of the screen.
    player = start_ffplay(args.url, ["-x", "440", "-y", "248", "-left", "830", "-top", "40"])
    try:
        click(service)
        wait_for(lambda: visible_window("^Tovlane$"), 10, "the popover")
        time.sleep(WARM_UP_SECONDS)
        say(f"the popover open and ffplay showing the main stream at 440x248, together: {args.view_seconds} s")
        results["tovlane_popover"], results["ffplay_440x248"] = measure_together([app.pid, player.pid],
                                                                                 args.view_seconds)
        results["popover_open_throughout"] = visible_window("^Tovlane$") is not None
        click(service)
    finally:
        stop(player)


def open_fullscreen_once(args, log, service, screen):
    """One opening from the tray menu, watched until the main stream is shown or --fullscreen-limit-seconds."""
    shown_before = len(log.numbers(MAIN_SHOWN))

    def main_shown_ms():
        return (log.numbers(MAIN_SHOWN)[shown_before:] or [None])[0]

    screen.next_frame()  # the capture runs
    opened = time.monotonic()
    choose_from_menu(service, "Fullscreen")
    frames = []  # ms after opening, spread and mean of the grey levels on screen
    main_at = None  # the first frame taken once the log said the main stream was shown
    while time.monotonic() - opened < args.fullscreen_limit_seconds and main_at is None:
        shown = main_shown_ms() is not None
        spread, mean = grey_levels(screen.next_frame())
        if shown:
            main_at = len(frames)
        frames.append([round((time.monotonic() - opened) * 1000), spread, mean])
    subprocess.run(["wmctrl", "-c", args.camera_name], check=True)
    wait_for(lambda: not visible_window(f"^{args.camera_name}$"), 10, "the fullscreen window to close")
    pictures = [spread > PICTURE_SPREAD for _, spread, _ in frames]
    before_main = pictures[:main_at]
    first = before_main.index(True) if True in before_main else None
    return {"main_shown_ms": main_shown_ms(),
            "first_picture_on_screen_ms": frames[first][0] if first is not None else None,
            "blank_frames_after_first_picture": before_main[first:].count(False) if first is not None else None,
            "picture_once_main_shown": pictures[main_at] if main_at is not None else None,
            "frames": frames}


def fullscreen_openings(args, log, service):
    openings = []
    for index in range(args.openings):
        # Past the app's grace period after the last opening, and elsewhere in the keyframe interval.
        time.sleep((args.gap_seconds if index else 0) + 1 + (index * 0.7) % 2)
        say(f"fullscreen, opening {index + 1} of {args.openings}")
        # A capture of its own: one left running through the gap would hand over stale frames.
        screen = ScreenWatch()
        try:
            openings.append(open_fullscreen_once(args, log, service, screen))
        finally:
            screen.stop()
    return openings


def camera_with_substream(args, results):
    with tovlane_running(args) as (app, log, service):
        say(f"Tovlane in the tray, nothing shown: {args.unwatched_seconds} s")
        results["tovlane_unwatched"] = measure(app.pid, args.unwatched_seconds)
        results["streams_connected_unwatched"] = streams_connected(args, log)
        results["click_to_first_frame_ms"], results["attach_to_current_picture_ms"] = click_through(args, log, service)
        popover_beside_ffplay(args, results, app, service)
        results["fullscreen_openings"] = fullscreen_openings(args, log, service)
        results["streams_connected"] = streams_connected(args, log)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--app", required=True)
    parser.add_argument("--url", required=True)
    parser.add_argument("--config", required=True, help="XDG_CONFIG_HOME holding the camera")
    parser.add_argument("--camera-name", required=True)
    parser.add_argument("--work", required=True, help="where the logs go")
    parser.add_argument("--results", required=True)
    parser.add_argument("--unwatched-seconds", type=float, default=60)
    parser.add_argument("--clicks", type=int, default=10)
    parser.add_argument("--view-seconds", type=float, default=30)
    parser.add_argument("--skip-ffplay", action="store_true")
    parser.add_argument("--substream", help="the camera's sub-stream URL, named in its record: the run for a camera "
                                            "with a sub-stream (--url is its main stream)")
    parser.add_argument("--openings", type=int, default=5, help="fullscreen openings, with --substream")
    parser.add_argument("--gap-seconds", type=float, default=21,
                        help="between fullscreen openings: more than the app's 20 s grace for a stream nobody watches")
    parser.add_argument("--fullscreen-limit-seconds", type=float, default=6,
                        help="how long an opening is watched for the main stream")
    args = parser.parse_args()

    results = {}
    openbox = start_window_manager()
    try:
        if args.substream:
            camera_with_substream(args, results)
        else:
            tovlane_in_the_tray(args, results)
            if not args.skip_ffplay:
                ffplay(args, results, "ffplay_440x248", ["-x", "440", "-y", "248"])
                ffplay(args, results, "ffplay_fullscreen", ["-fs"])
    finally:
        stop(openbox)
    with open(args.results, "w") as out:
        json.dump(results, out, indent=1)


if __name__ == "__main__":
    main()
