#!/usr/bin/python3
"""Runs tovlane-probe against every case of the hostile camera and checks that
each attempt ends with the right text, or plays on with the data dropped, and
that the probe's peak resident memory stays within 64 MB of its baseline: the
peak of a probe whose camera refuses the connection at once.

usage: tests/hostile/run-hostile.py BUILD_DIR [CASE ...]

Prints one line per case and a summary table; exits 1 if any case fails.
In a sanitizer build (TOVLANE_SANITIZE) only the outcomes are judged: the
sanitizer's own memory and pace say nothing about the client's.
"""

import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path

HERE = Path(__file__).resolve().parent
CAMERA = HERE / "hostile-camera.py"
MB = 1024 * 1024
MEMORY_MARGIN = 64 * MB
# A flood only proves a bound if it carries several times the margin.
FLOOD_MINIMUM = 4 * MEMORY_MARGIN
FLOOD_SECONDS = 5
CASE_TIME_LIMIT = 40


@dataclass
class Case:
    name: str
    failure: str | None  # the text the attempt ends with; None: it plays on
    checks: list = field(default_factory=list)


def nothing_decoded(events):
    done = last_event(events, "done")
    if done is None or done.get("access_units") != 0:
        return f"access units were delivered: {done}"
    return None


def only_unknown_channels_counted(events):
    stats = last_event(events, "stats")
    packets = stats.get("packets", {}) if stats else {}
    if not packets or any(int(channel) < 2 for channel in packets):
        return f"expected frames counted on channels 2-255 only, got {sorted(packets)[:8]}"
    return None


CASES = [
    Case("silent", "The camera stopped responding"),
    Case("endless-header", "Malformed response from camera"),
    Case("huge-content-length", "Malformed response from camera"),
    Case("huge-sdp", "Unsupported video codec: unknown (H.264 and H.265 are supported)"),
    Case("endless-fu-a", None, [nothing_decoded]),
    Case("frozen-timestamp", None, [nothing_decoded]),
    Case("unknown-channels", None, [nothing_decoded, only_unknown_channels_counted]),
]


@dataclass
class ProbeRun:
    exit_code: int
    events: list
    peak_bytes: int
    seconds: float
    stderr: str


def last_event(events, name):
    matching = [event for event in events if event.get("event") == name]
    return matching[-1] if matching else None


def run_probe(probe, url, duration):
    """Runs the probe to its end and takes its peak resident size from the kernel."""
    with tempfile.TemporaryFile() as stderr:
        started = time.monotonic()
        process = subprocess.Popen([str(probe), "--json", "--duration", str(duration), url],
                                   stdout=subprocess.PIPE, stderr=stderr)
        watchdog = threading.Timer(CASE_TIME_LIMIT, process.kill)
        watchdog.start()
        output = process.stdout.read()
        _, status, usage = os.wait4(process.pid, 0)
        watchdog.cancel()
        process.returncode = os.waitstatus_to_exitcode(status)
        stderr.seek(0)
        return ProbeRun(exit_code=process.returncode,
                        events=[json.loads(line) for line in output.splitlines() if line.startswith(b"{")],
                        peak_bytes=usage.ru_maxrss * 1024,
                        seconds=time.monotonic() - started,
                        stderr=stderr.read().decode(errors="replace"))


def closed_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def baseline(probe):
    run = run_probe(probe, f"rtsp://127.0.0.1:{closed_port()}/stream", 0)
    if run.exit_code != 1:
        sys.exit(f"hostile: the baseline probe against a closed port ended with {run.exit_code}:\n{run.stderr}")
    return run.peak_bytes


def is_sanitizer_build(build_dir):
    cache = build_dir / "CMakeCache.txt"
    return cache.exists() and "TOVLANE_SANITIZE:BOOL=ON" in cache.read_text()


class Camera:
    def __init__(self, case):
        self.process = subprocess.Popen(["/usr/bin/python3", str(CAMERA), "--case", case],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.url = self.process.stdout.readline().strip()

    def stop(self):
        """Stops the camera; returns how many bytes it sent."""
        self.process.terminate()
        _, stderr = self.process.communicate(timeout=10)
        sent = re.search(r"sent (\d+) bytes", stderr)
        return int(sent.group(1)) if sent else 0


def judge(case, run, sent, growth, bounds):
    """The reasons the case failed; empty when it passed."""
    if run.exit_code == -signal.SIGKILL:
        return [f"no outcome within {CASE_TIME_LIMIT} s: the probe hung and was killed"]
    problems = []
    failed = last_event(run.events, "failed")
    if case.failure is not None:
        if run.exit_code != 1 or failed is None or failed.get("message") != case.failure:
            problems.append(f"expected failure {case.failure!r}, got exit {run.exit_code}, {failed}")
    else:
        if run.exit_code != 0 or last_event(run.events, "playing") is None or failed is not None:
            problems.append(f"expected to play on for {FLOOD_SECONDS} s, got exit {run.exit_code}, {failed}")
        if bounds and sent < FLOOD_MINIMUM:
            problems.append(f"the camera sent only {sent / MB:.0f} MB, too little to show a bound")
        problems += [problem for check in case.checks if (problem := check(run.events))]
    if bounds and growth > MEMORY_MARGIN:
        problems.append(f"resident memory grew by {growth / MB:.1f} MB, more than {MEMORY_MARGIN / MB:.0f} MB")
    return problems


def outcome_text(case, run, sent):
    if case.failure is not None:
        failed = last_event(run.events, "failed")
        return f"\"{failed.get('message') if failed else 'no failure'}\" after {run.seconds:.1f} s"
    done = last_event(run.events, "done") or {}
    return f"played on, {done.get('access_units')} access units from {sent / MB / 1024:.1f} GB"


def run_case(case, probe, baseline_bytes, bounds):
    camera = Camera(case.name)
    if not camera.url.startswith("rtsp://"):
        camera.stop()
        return ["the hostile camera did not start"], f"| {case.name} | not run | | |"
    try:
        run = run_probe(probe, camera.url, FLOOD_SECONDS)
    finally:
        sent = camera.stop()
    growth = run.peak_bytes - baseline_bytes
    problems = judge(case, run, sent, growth, bounds)
    if problems and run.stderr:
        problems.append("probe stderr:\n" + run.stderr[-4000:])
    row = (f"| {case.name} | {outcome_text(case, run, sent)} | {run.peak_bytes / MB:.1f} MB "
           f"| {growth / MB:+.1f} MB |")
    return problems, row


def main(argv):
    if not argv:
        sys.exit(__doc__)
    build_dir = Path(argv[0])
    probe = build_dir / "tools" / "tovlane-probe"
    if not os.access(probe, os.X_OK):
        sys.exit(f"hostile: no probe at {probe}; build the tovlane-probe target first")
    chosen = [case for case in CASES if not argv[1:] or case.name in argv[1:]]
    unknown = set(argv[1:]) - {case.name for case in CASES}
    if unknown:
        sys.exit(f"hostile: unknown cases: {', '.join(sorted(unknown))}")

    bounds = not is_sanitizer_build(build_dir)
    if not bounds:
        print("hostile: sanitizer build, memory and flood volume not judged", flush=True)
    baseline_bytes = baseline(probe)
    print(f"hostile: baseline peak {baseline_bytes / MB:.1f} MB (probe against a closed port)", flush=True)
    rows, failures = [], []
    for case in chosen:
        problems, row = run_case(case, probe, baseline_bytes, bounds)
        rows.append(row)
        print(f"{'FAIL' if problems else 'ok  '} {case.name}: {row}", flush=True)
        for problem in problems:
            print(f"     {problem}", flush=True)
        if problems:
            failures.append(case.name)

    print("\n| case | outcome | peak RSS | over baseline |\n|---|---|---|---|")
    print("\n".join(rows))
    if failures:
        print(f"\nhostile: {len(failures)} of {len(chosen)} cases failed: {', '.join(failures)}")
        return 1
    print(f"\nhostile: all {len(chosen)} cases passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
