#!/usr/bin/python3
"""Records the raw bytes an RTSP camera sends after PLAY over interleaved TCP.

OPTIONS, DESCRIBE, SETUP (RTP/AVP/TCP;unicast;interleaved=0-1) and PLAY on
one plain socket, then everything the camera sends for the given number of
seconds goes unchanged into the output file: RTP and RTCP in '$' frames, and
any RTSP message the camera sends in between. No authentication.
"""

import argparse
import re
import socket
import sys
import time
import urllib.parse

USER_AGENT = "tovlane-record-session"


class Session:
    def __init__(self, url, timeout):
        parts = urllib.parse.urlsplit(url)
        if parts.scheme != "rtsp" or not parts.hostname:
            raise ValueError(f"not an rtsp:// URL: {url}")
        self.url = url
        self.sock = socket.create_connection((parts.hostname, parts.port or 554), timeout=timeout)
        self.pending = b""
        self.cseq = 0
        self.session = None

    def request(self, method, url, headers=()):
        self.send(method, url, headers)
        return self.read_response(method)

    def send(self, method, url, headers=()):
        self.cseq += 1
        lines = [f"{method} {url} RTSP/1.0", f"CSeq: {self.cseq}", f"User-Agent: {USER_AGENT}"]
        if self.session:
            lines.append(f"Session: {self.session}")
        lines.extend(headers)
        self.sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())

    def read_response(self, method):
        while b"\r\n\r\n" not in self.pending:
            self.receive_more()
        head, self.pending = self.pending.split(b"\r\n\r\n", 1)
        lines = head.decode("utf-8", "replace").split("\r\n")
        status = int(lines[0].split(" ")[1])
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        length = int(headers.get("content-length", "0"))
        while len(self.pending) < length:
            self.receive_more()
        body, self.pending = self.pending[:length], self.pending[length:]
        if status != 200:
            raise RuntimeError(f"{method}: {lines[0]}")
        return headers, body.decode("utf-8", "replace")

    def receive_more(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise ConnectionError("camera closed the connection")
        self.pending += chunk


def video_control_url(url, headers, sdp):
    """The absolute URL of the first video track's control attribute."""
    base = headers.get("content-base", url)
    if not base.endswith("/"):
        base += "/"
    in_video = False
    for line in sdp.splitlines():
        if line.startswith("m="):
            in_video = line.startswith("m=video")
        elif in_video and line.startswith("a=control:"):
            control = line[len("a=control:"):].strip()
            if control == "*":
                return url
            return control if re.match(r"^rtsp://", control, re.I) else base + control
    raise RuntimeError("no video track in the session description")


def record(url, seconds, output):
    session = Session(url, timeout=10)
    session.request("OPTIONS", url)
    headers, sdp = session.request("DESCRIBE", url, ["Accept: application/sdp"])
    track = video_control_url(url, headers, sdp)
    headers, _ = session.request("SETUP", track, ["Transport: RTP/AVP/TCP;unicast;interleaved=0-1"])
    session.session = headers["session"].split(";")[0]
    session.request("PLAY", url)

    captured = bytearray(session.pending)
    deadline = time.monotonic() + seconds
    while (remaining := deadline - time.monotonic()) > 0:
        session.sock.settimeout(remaining)
        try:
            chunk = session.sock.recv(65536)
        except socket.timeout:
            break
        if not chunk:
            break
        captured += chunk
    # The reply would arrive behind more frames; the capture is complete without it.
    session.send("TEARDOWN", url)
    session.sock.close()
    with open(output, "wb") as file:
        file.write(captured)
    return len(captured)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=2.5)
    parser.add_argument("--output", required=True)
    parser.add_argument("url")
    args = parser.parse_args(argv)
    size = record(args.url, args.seconds, args.output)
    print(f"record-session: {size} bytes in {args.seconds} s to {args.output}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
