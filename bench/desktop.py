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


def measure(pid, seconds):
    """CPU seconds (user + sys) and resident memory (average and peak, MB) over the period."""
    start_cpu = cpu_seconds(pid)
    samples = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        samples.append(resident_mb(pid))
        time.sleep(0.25)
    return {"cpu_s": round(cpu_seconds(pid) - start_cpu, 2),
            "rss_avg_mb": round(statistics.mean(samples), 1),
            "rss_peak_mb": round(max(samples), 1)}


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


def tovlane_in_the_tray(args, results):
    host = subprocess.Popen(["/usr/bin/python3", f"{HERE}/tray-host.py", "serve"], stdout=subprocess.PIPE, text=True)
    time.sleep(0.5)  # the watcher's name is taken before Tovlane asks for it
    log_path = os.path.join(args.work, "tovlane.log")
    environment = dict(os.environ, XDG_CONFIG_HOME=args.config, QT_QPA_PLATFORM="xcb")
    with open(log_path, "w") as log_file:
        app = subprocess.Popen([args.app], env=environment, stdout=log_file, stderr=subprocess.STDOUT)
    log = Log(log_path)
    try:
        service = host.stdout.readline().strip()
        if not service:
            raise SystemExit("desktop: Tovlane registered no tray icon")
        wait_for(lambda: "first frame decoded" in log.text(), 30, "Tovlane's first picture")
        time.sleep(WARM_UP_SECONDS)
        say(f"Tovlane in the tray, nobody watching: {args.unwatched_seconds} s")
        results["tovlane_unwatched"] = measure(app.pid, args.unwatched_seconds)

        say(f"{args.clicks} clicks on the tray icon")
        for index in range(args.clicks):
            shown = len(log.numbers(FIRST_FRAME))
            click(service)
            wait_for(lambda: len(log.numbers(FIRST_FRAME)) > shown, 10, "the popover's first frame")
            time.sleep(1)
            click(service)
            # Hidden for 1 to 3 s: the next click lands elsewhere in a 2 s keyframe interval.
            time.sleep(1 + (index * 0.7) % 2)
        results["click_to_first_frame_ms"] = log.numbers(FIRST_FRAME)
        results["attach_to_current_picture_ms"] = log.numbers(CURRENT_PICTURE)

        click(service)
        wait_for(lambda: visible_window("^Tovlane$"), 10, "the popover")
        time.sleep(WARM_UP_SECONDS)
        say(f"the popover open: {args.view_seconds} s")
        results["tovlane_popover"] = measure(app.pid, args.view_seconds)

        subprocess.run(["/usr/bin/python3", f"{HERE}/tray-host.py", "menu", service, "Fullscreen"], check=True)
        wait_for(lambda: visible_window(f"^{args.camera_name}$"), 10, "the fullscreen window")
        time.sleep(WARM_UP_SECONDS)
        say(f"fullscreen: {args.view_seconds} s")
        results["tovlane_fullscreen"] = measure(app.pid, args.view_seconds)
    finally:
        stop(app)
        stop(host)


def ffplay(args, results, name, size_arguments):
    player = subprocess.Popen(["ffplay", "-hide_banner", "-loglevel", "error", "-an", "-rtsp_transport", "tcp",
                               "-window_title", "ffplay"] + size_arguments + [args.url], stdin=subprocess.DEVNULL)
    try:
        wait_for(lambda: visible_window("^ffplay$"), 20, "ffplay's window")
        time.sleep(WARM_UP_SECONDS + 2)  # up to a keyframe interval before the first picture
        say(f"{name}: {args.view_seconds} s")
        results[name] = measure(player.pid, args.view_seconds)
    finally:
        stop(player)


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
    args = parser.parse_args()

    results = {}
    openbox = start_window_manager()
    try:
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
