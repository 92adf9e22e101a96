#!/usr/bin/python3
"""Where the wall time to the first picture goes, for tovlane-probe and ffmpeg.

Runs each client several times under strace (seccomp-filtered, so only the
traced calls stop the process) and notes, in milliseconds since exec, when it
connects, sends each RTSP request, writes its first-picture line and exits.
Prints the median of each step. Both clients print a line once the first
picture is out: tovlane-probe "picture index=0", ffmpeg its "frame=    1" report.

  first-picture-steps.py [--runs N] PROBE URL
"""

import argparse
import re
import statistics
import subprocess
import sys
import tempfile

STEPS = [
    ("connect", r"connect\(\d+, \{sa_family=AF_INET, sin_port=htons\(PORT\)"),
    ("OPTIONS", r'"OPTIONS rtsp'),
    ("DESCRIBE", r'"DESCRIBE rtsp'),
    ("SETUP", r'"SETUP rtsp'),
    ("PLAY", r'"PLAY rtsp'),
    ("picture", r'picture index=0|"frame= +1 '),
    ("TEARDOWN", r'"TEARDOWN rtsp'),
    ("exit", r"\+\+\+ exited with"),
]


def client_commands(probe, url):
    return {
        "tovlane-probe": [probe, "--frames", "1", url],
        "ffmpeg": ["ffmpeg", "-rtsp_transport", "tcp", "-fflags", "nobuffer", "-flags", "low_delay",
                   "-probesize", "32", "-analyzeduration", "0", "-i", url, "-frames:v", "1", "-f", "null", "-"],
    }


def traced_steps(command, patterns):
    """Milliseconds since exec of each step's first traced call in one run."""
    with tempfile.NamedTemporaryFile(mode="r", suffix=".strace") as trace:
        subprocess.run(["strace", "--seccomp-bpf", "-f", "-ttt", "-o", trace.name,
                        "-e", "trace=execve,connect,sendto,write,exit_group"] + command,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True)
        lines = trace.read().splitlines()
    main_pid, start = lines[0].split()[0], float(lines[0].split()[1])
    seen = {}
    for line in lines:
        pid, stamp = line.split()[:2]
        for name, pattern in patterns:
            if name in seen or not pattern.search(line) or (name == "exit" and pid != main_pid):
                continue
            seen[name] = (float(stamp) - start) * 1000
    return seen


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("probe")
    parser.add_argument("url")
    args = parser.parse_args(argv)
    port = re.search(r":(\d+)/", args.url).group(1)
    patterns = [(name, re.compile(pattern.replace("PORT", port))) for name, pattern in STEPS]

    medians = {}
    for client, command in client_commands(args.probe, args.url).items():
        runs = [traced_steps(command, patterns) for _ in range(args.runs)]
        medians[client] = {name: statistics.median(run[name] for run in runs if name in run)
                           for name, _ in STEPS if any(name in run for run in runs)}

    clients = list(medians)
    print("ms since exec (median)" + "".join(f"{client:>16}" for client in clients))
    for name, _ in STEPS:
        cells = "".join(f"{medians[c][name]:>16.0f}" if name in medians[c] else f"{'-':>16}" for c in clients)
        print(f"{name + ' sent' if name.isupper() else name:<22}{cells}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
