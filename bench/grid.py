#!/usr/bin/python3
"""Tovlane's All Cameras window against ffplay, on this X server: run by
bench/compare-grid.sh inside xvfb-run (1280x800) and
tests/keyring/run-without-keyring.sh (a private session bus, a scratch home),
with openbox as the window manager and bench/tray-host.py as the panel. The
settings location holds the cameras, each with a sub-stream, keepConnected
off: only the grid makes the app connect.

  1. Tovlane starts into the tray; a second start, `tovlane --all-cameras`,
     asks it to open the grid, which is then set to 1280x720. The app's log
     (with a time and a thread id on every line, QT_MESSAGE_PATTERN) says when
     each tile's stream connected ("TCP connected to HOST:PORT") and when its
     first picture was decoded ("first frame decoded", on the same thread):
     the time from the opening to each tile's first picture.
  2. The grid open: the app's CPU and resident memory over --view-seconds,
     and the frames a second its window drew (Qt Quick's QSG_RENDER_TIMING
     lines, a few hundred short lines a second).
  3. --openings openings in all (the first is the one above), each --gap-seconds
     after the grid closed (wmctrl -c), more than the app keeps a stream
     nobody watches, so each opening connects every tile afresh. Each is
     checked on screen too: every quadrant of the window shows a picture that
     moves.
  4. ffplay, one window per sub-stream at 640x360, the four at once (tiled
     like the grid's quadrants): their CPU and resident memory over the same
     --view-seconds, summed.

Writes the figures as JSON to --results; progress goes to stderr.
"""

import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import (HERE, PICTURE_SPREAD, WARM_UP_SECONDS, Log, measure_together, port_of,  # noqa: E402
                     start_window_manager, stop, visible_window, wait_for)

TITLE = "All Cameras"
GRID_SIZE = (1280, 720)
# CLOCK_MONOTONIC, as time.monotonic(); the thread ties a stream's lines together.
MESSAGE_PATTERN = "%{time boot} %{threadid} %{if-category}%{category}: %{endif}%{message}"
CONNECTED = re.compile(r"^\s*(\d+\.\d+) (\d+) .*TCP connected to [^\s]+:(\d+)$", re.M)
FIRST_FRAME = re.compile(r"^\s*(\d+\.\d+) (\d+) .*first frame decoded", re.M)
# Qt Quick's own line for each frame a window drew (QSG_RENDER_TIMING), with the time it took.
RENDERED = re.compile(r"^\s*(\d+\.\d+) \d+ .*\[window (0x[0-9a-f]+)\].*frame rendered in (\d+)ms", re.M)
# A moving picture changes the grey levels of a shrunk capture by more than this, on average.
MOVING = 1.0


def say(text):
    print(f"grid: {text}", file=sys.stderr, flush=True)


class App:
    """Tovlane in the stand-in tray with its whole trace on."""

    def __init__(self, args):
        self.args = args
        self.host = subprocess.Popen(["/usr/bin/python3", f"{HERE}/tray-host.py", "serve"], stdout=subprocess.PIPE,
                                     text=True)
        time.sleep(0.5)  # the watcher's name is taken before Tovlane asks for it
        self.environment = dict(os.environ, XDG_CONFIG_HOME=args.config, QT_QPA_PLATFORM="xcb",
                                QT_LOGGING_RULES="tovlane.*=true", QT_MESSAGE_PATTERN=MESSAGE_PATTERN,
                                QSG_RENDER_TIMING="1")
        self.log_path = os.path.join(args.work, "tovlane.log")
        with open(self.log_path, "w") as log_file:
            self.process = subprocess.Popen([args.app], env=self.environment, stdout=log_file,
                                            stderr=subprocess.STDOUT)
        self.log = Log(self.log_path)
        if not self.host.stdout.readline().strip():
            self.stop()
            raise SystemExit("grid: Tovlane registered no tray icon")

    def open_grid(self):
        """The second start, as a user would type it; returns once it has handed over."""
        second = subprocess.run([self.args.app, "--all-cameras"], env=self.environment, capture_output=True,
                                text=True, timeout=20)
        if second.returncode != 0:
            raise SystemExit(f"grid: tovlane --all-cameras failed: {second.stdout}{second.stderr}")

    def stop(self):
        stop(self.process)
        stop(self.host)


def window_geometry(window):
    """Where the window's own area is on the screen (xdotool's position leaves out the frame's offset)."""
    shown = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True, check=True).stdout
    value = {key: int(re.search(rf"{key}:\s+(-?\d+)", shown).group(1))
             for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")}
    return tuple(value.values())


def set_grid_size():
    if window_geometry(visible_window(f"^{TITLE}$"))[2:] == GRID_SIZE:
        return
    subprocess.run(["wmctrl", "-F", "-r", TITLE, "-e", f"0,0,0,{GRID_SIZE[0]},{GRID_SIZE[1]}"], check=True)
    wait_for(lambda: window_geometry(visible_window(f"^{TITLE}$"))[2:] == GRID_SIZE, 5, "the grid at 1280x720")


def capture(geometry, png=None):
    """The window's grey levels, shrunk to 160x90; with png, also the capture as it is."""
    x, y, width, height = geometry
    # The window manager's frame pushes the window a little past the screen's edge.
    screen_width, screen_height = map(int, subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True,
                                                          text=True, check=True).stdout.split())
    width, height = min(width, screen_width - x), min(height, screen_height - y)
    outputs = ["-frames:v", "1", "-vf", "scale=160:90,format=gray", "-f", "rawvideo", "-"]
    if png:
        outputs = ["-frames:v", "1", "-y", png] + outputs
    grabbed = subprocess.run(["ffmpeg", "-v", "error", "-f", "x11grab", "-draw_mouse", "0", "-video_size",
                              f"{width}x{height}", "-i", f"{os.environ['DISPLAY']}+{x},{y}"] + outputs,
                             capture_output=True, check=True)
    return grabbed.stdout


def quadrants(frame):
    """The four tiles' grey levels, left to right and top to bottom."""
    rows = [frame[row * 160:(row + 1) * 160] for row in range(90)]
    return [b"".join(row[left:left + 80] for row in rows[top:top + 45]) for top in (0, 45) for left in (0, 80)]


def tiles_on_screen(png):
    """Each quadrant's grey spread, and how much it changed in half a second."""
    geometry = window_geometry(visible_window(f"^{TITLE}$"))
    before = quadrants(capture(geometry, png))
    time.sleep(0.5)
    after = quadrants(capture(geometry))
    tiles = []
    for b, a in zip(before, after):
        spread, change = statistics.pstdev(b), sum(abs(p - q) for p, q in zip(b, a)) / len(b)
        tiles.append({"spread": round(spread, 1), "change": round(change, 1),
                      "moving_picture": spread > PICTURE_SPREAD and change > MOVING})
    return tiles


def tile_times(log_text, opened, sub_ports):
    """Each camera's ms from the opening to its stream's connection and to its first decoded picture, and
    every stream connected to."""
    port_of_thread = {}
    connected = []
    lines = sorted([(float(t), "connect", thread, int(port)) for t, thread, port in CONNECTED.findall(log_text)]
                   + [(float(t), "frame", thread, None) for t, thread in FIRST_FRAME.findall(log_text)])
    connected_at, first = {}, {}
    for at, kind, thread, port in lines:
        if at < opened:
            continue
        ms = round((at - opened) * 1000)
        if kind == "connect":
            port_of_thread[thread] = port
            connected.append(port)
            connected_at.setdefault(port, ms)
        elif thread in port_of_thread:
            first.setdefault(port_of_thread[thread], ms)
    return [first.get(port) for port in sub_ports], [connected_at.get(port) for port in sub_ports], connected


def frames_drawn(log_text, start, end):
    """The frames a second that the busiest window drew between the two times, and their average cost."""
    windows = {}
    for at, window, ms in RENDERED.findall(log_text):
        if start <= float(at) <= end:
            windows.setdefault(window, []).append(int(ms))
    if not windows:
        return {"per_second": None, "ms_each": None}
    busiest = max(windows.values(), key=len)
    return {"per_second": round(len(busiest) / (end - start), 1), "ms_each": round(statistics.mean(busiest), 1)}


def open_once(args, app, index, results):
    sub_ports = [port_of(url) for url in args.substream]
    names = {port_of(url): f"sub {n}" for n, url in enumerate(args.substream, 1)}
    names.update({port_of(url): f"main {n}" for n, url in enumerate(args.url, 1)})
    log_start = len(app.log.text())
    opened = time.monotonic()
    app.open_grid()
    wait_for(lambda: visible_window(f"^{TITLE}$"), 10, "the All Cameras window")
    set_grid_size()

    def times():
        return tile_times(app.log.text()[log_start:], opened, sub_ports)

    end = time.monotonic() + args.live_limit_seconds
    while time.monotonic() < end and None in times()[0]:
        time.sleep(0.05)
    time.sleep(1)  # the last tile's picture on screen, and a few more
    png = os.path.join(args.work, f"grid-opening-{index + 1}.png")
    tiles, connections, connected = times()
    opening = {"tiles_ms": tiles, "connected_ms": connections,
               "connected": [names.get(port, f"port {port}") for port in connected],
               "on_screen": tiles_on_screen(png), "screenshot": png}
    if index == 0:
        time.sleep(WARM_UP_SECONDS)
        say(f"the grid open at 1280x720: {args.view_seconds} s")
        start = time.monotonic()
        results["tovlane_grid"] = measure_together([app.process.pid], args.view_seconds)[0]
        results["grid_frames"] = frames_drawn(app.log.text(), start, time.monotonic())
        results["grid_open_throughout"] = visible_window(f"^{TITLE}$") is not None
    subprocess.run(["wmctrl", "-F", "-c", TITLE], check=True)
    wait_for(lambda: not visible_window(f"^{TITLE}$"), 10, "the grid to close")
    return opening


def tovlane_grid(args, results):
    app = App(args)
    try:
        time.sleep(WARM_UP_SECONDS)
        openings = []
        for index in range(args.openings):
            # Past the app's grace after the last closing, and elsewhere in the keyframe interval.
            time.sleep((args.gap_seconds if index else 0) + 1 + (index * 0.7) % 2)
            say(f"the grid, opening {index + 1} of {args.openings}")
            openings.append(open_once(args, app, index, results))
        results["openings"] = openings
    finally:
        app.stop()


def ffplay_grid(args, results):
    players = []
    try:
        for n, url in enumerate(args.substream):
            left, top = (n % 2) * 640, (n // 2) * 380  # clear of the title bars above
            players.append(subprocess.Popen(
                ["ffplay", "-hide_banner", "-loglevel", "error", "-an", "-rtsp_transport", "tcp",
                 "-fflags", "nobuffer", "-flags", "low_delay",
                 "-window_title", f"ffplay {n + 1}", "-x", "640", "-y", "360", "-left", str(left), "-top", str(top),
                 url], stdin=subprocess.DEVNULL))
        for n in range(len(players)):
            wait_for(lambda: visible_window(f"^ffplay {n + 1}$"), 20, f"ffplay {n + 1}'s window")
        time.sleep(WARM_UP_SECONDS + 2)  # up to a keyframe interval before the first picture
        capture((0, 0, 1280, 760), os.path.join(args.work, "ffplay.png"))
        say(f"four ffplay windows at 640x360, together: {args.view_seconds} s")
        each = measure_together([p.pid for p in players], args.view_seconds)
        results["ffplay_each"] = each
        results["ffplay_4x640x360"] = {key: round(sum(e[key] for e in each), 2) for key in each[0]}
        results["ffplay_running_throughout"] = all(p.poll() is None for p in players)
    finally:
        for player in players:
            stop(player)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--app", required=True)
    parser.add_argument("--url", action="append", required=True, help="a camera's main stream, once per camera")
    parser.add_argument("--substream", action="append", required=True, help="its sub-stream, in the same order")
    parser.add_argument("--config", required=True, help="XDG_CONFIG_HOME holding the cameras")
    parser.add_argument("--work", required=True, help="where the logs and captures go")
    parser.add_argument("--results", required=True)
    parser.add_argument("--view-seconds", type=float, default=30)
    parser.add_argument("--openings", type=int, default=5)
    parser.add_argument("--gap-seconds", type=float, default=22,
                        help="between openings: more than the app keeps a stream nobody watches (20 s)")
    parser.add_argument("--live-limit-seconds", type=float, default=10, help="how long an opening waits for its tiles")
    args = parser.parse_args()
    if len(args.url) != len(args.substream) or len(args.url) != 4:
        parser.error("four cameras: --url and --substream four times each")

    results = {}
    openbox = start_window_manager()
    try:
        tovlane_grid(args, results)
        ffplay_grid(args, results)
    finally:
        stop(openbox)
    with open(args.results, "w") as out:
        json.dump(results, out, indent=1)


if __name__ == "__main__":
    main()
