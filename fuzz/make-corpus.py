#!/usr/bin/python3
"""Writes the seed corpus of the fuzz targets under fuzz/corpus/<target>/.

Seeds come from real sessions of the test camera (tests/camera/test-camera.py,
64x48 so that a few kilobytes hold whole pictures) and from tests/fixtures.
A session is played the way Tovlane's client plays it: OPTIONS, DESCRIBE,
SETUP and PLAY with CSeq 1, 2, ..., and a request that gets 401 sent once
more with credentials under the next CSeq, so the recorded answers lead the
fuzzed client through its whole handshake.
"""

import base64
import hashlib
import pathlib
import re
import socket
import struct
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
CAMERA = ROOT / "tests/camera/test-camera.py"
FIXTURES = ROOT / "tests/fixtures"
CORPUS = ROOT / "fuzz/corpus"
USER, PASSWORD = "admin", "secret"
SEED_BYTES = 6000  # of camera bytes after PLAY, per seed
CHALLENGE_SEED_HEAD = f"{USER}\n{PASSWORD}\nDESCRIBE\nrtsp://127.0.0.1:8554/stream\n"


def pieces(chunks):
    """The fuzz targets' framing: each piece behind a 16-bit big-endian length."""
    out = bytearray()
    for chunk in chunks:
        for at in range(0, len(chunk), 0xFFFF):
            part = chunk[at:at + 0xFFFF]
            out += struct.pack(">H", len(part)) + part
    return bytes(out)


def joined(data):
    """The bytes of a seed of the fuzz targets' framing, its pieces put together."""
    out, at = bytearray(), 0
    while at + 2 <= len(data):
        length = struct.unpack(">H", data[at:at + 2])[0]
        out += data[at + 2:at + 2 + length]
        at += 2 + length
    return bytes(out)


def with_line_endings(stream, ending):
    """The camera's stream with every RTSP header line ending in `ending`; frames and bodies unchanged."""
    out, at = bytearray(), 0
    while at < len(stream):
        if stream[at:at + 1] == b"$" and at + 4 <= len(stream):
            end = at + 4 + struct.unpack(">H", stream[at + 2:at + 4])[0]
        elif stream[at:at + 5] == b"RTSP/" and (head := stream.find(b"\r\n\r\n", at)) >= 0:
            length = re.search(rb"(?im)^content-length:\s*(\d+)", stream[at:head + 2])
            body = head + 4
            end = body + (int(length.group(1)) if length else 0)
            out += stream[at:head].replace(b"\r\n", ending) + ending * 2 + stream[body:end]
            at = end
            continue
        else:
            end = at + 1
        out += stream[at:end]
        at = end
    return bytes(out)


def line_ending_seeds(name):
    """A recorded session as cameras send it that end their lines in a bare LF or a bare CR."""
    stream = joined((CORPUS / "fuzz_receive_path" / name).read_bytes())
    for ending, suffix in ((b"\n", "bare-lf"), (b"\r", "bare-cr")):
        rewritten = with_line_endings(stream, ending)
        write("fuzz_receive_path", f"{name}-{suffix}",
              pieces(rewritten[at:at + 1400] for at in range(0, len(rewritten), 1400)))


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


class Camera:
    def __init__(self, *arguments):
        self.process = subprocess.Popen(["/usr/bin/python3", str(CAMERA), "--width", "64", "--height", "48",
                                         "--fresh-encoder", *arguments], stdout=subprocess.PIPE, text=True)
        self.url = self.process.stdout.readline().strip()
        if not self.url:
            raise RuntimeError("the test camera did not start")

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.process.terminate()
        self.process.wait()


class Session:
    """One connection, recording every received chunk as it came."""

    def __init__(self, url):
        host, port = re.match(r"rtsp://([^:/]+):(\d+)", url).groups()
        self.url = url
        self.sock = socket.create_connection((host, int(port)), timeout=10)
        self.received = []
        self.pending = b""
        self.cseq = 0
        self.authorization = None
        self.session = None
        self.challenges = []

    def receive(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise ConnectionError("camera closed the connection")
        self.received.append(chunk)
        self.pending += chunk

    def response(self):
        while b"\r\n\r\n" not in self.pending:
            self.receive()
        head, self.pending = self.pending.split(b"\r\n\r\n", 1)
        lines = head.decode().split("\r\n")
        headers = [tuple(part.strip() for part in line.split(":", 1)) for line in lines[1:] if ":" in line]
        length = int(dict((name.lower(), value) for name, value in headers).get("content-length", "0"))
        while len(self.pending) < length:
            self.receive()
        body, self.pending = self.pending[:length], self.pending[length:]
        return int(lines[0].split(" ")[1]), headers, body

    def request(self, method, url, extra=()):
        self.cseq += 1
        lines = [f"{method} {url} RTSP/1.0", f"CSeq: {self.cseq}", "User-Agent: Tovlane/1.0"]
        if self.authorization:
            lines.append("Authorization: " + self.authorization(method, url))
        if self.session:
            lines.append("Session: " + self.session)
        self.sock.sendall(("\r\n".join([*lines, *extra]) + "\r\n\r\n").encode())
        status, headers, body = self.response()
        if status == 401 and not self.authorization:
            self.challenges = [value for name, value in headers if name.lower() == "www-authenticate"]
            self.authorization = answer(self.challenges)
            return self.request(method, url, extra)
        if status != 200:
            raise RuntimeError(f"{method}: {status}")
        return dict((name.lower(), value) for name, value in headers), body

    def play(self):
        self.request("OPTIONS", self.url)
        headers, sdp = self.request("DESCRIBE", self.url, ["Accept: application/sdp"])
        base = headers.get("content-base", self.url)
        track = base.rstrip("/") + "/" + re.findall(r"^a=control:(.*)$", sdp.decode(), re.M)[-1].strip()
        headers, _ = self.request("SETUP", track, ["Transport: RTP/AVP/TCP;unicast;interleaved=0-1"])
        self.session = headers["session"].split(";")[0]
        self.request("PLAY", base)
        handshake = b"".join(self.received)
        while sum(map(len, self.received)) < len(handshake) + SEED_BYTES:
            self.receive()
        self.sock.close()
        return base, sdp


def answer(challenges):
    digest = next((c for c in challenges if c.lower().startswith("digest")), None)
    if digest is None:
        token = base64.b64encode(f"{USER}:{PASSWORD}".encode()).decode()
        return lambda method, url: "Basic " + token
    params = dict(re.findall(r'(\w+)="([^"]*)"', digest))
    md5 = lambda text: hashlib.md5(text.encode()).hexdigest()
    ha1 = md5(f"{USER}:{params['realm']}:{PASSWORD}")
    return lambda method, url: (
        f'Digest username="{USER}", realm="{params["realm"]}", nonce="{params["nonce"]}", uri="{url}", '
        f'response="{md5(ha1 + ":" + params["nonce"] + ":" + md5(method + ":" + url))}"')


def frames(stream):
    """Payloads of the '$' frames on channel 0, skipping the RTSP text before them."""
    at = 0
    while (at := stream.find(b"$", at)) >= 0 and at + 4 <= len(stream):
        channel, length = stream[at + 1], struct.unpack(">H", stream[at + 2:at + 4])[0]
        if at + 4 + length > len(stream):
            return
        if channel == 0:
            yield stream[at + 4:at + 4 + length]
        at += 4 + length


def access_units(packets, codec):
    """Annex B access units rebuilt from RTP packets (single, aggregated, fragmented)."""
    unit, fragment = [], b""
    for packet in packets:
        count, marker = packet[0] & 0x0F, packet[1] & 0x80
        payload = packet[12 + 4 * count:]
        header = 1 if codec == "h264" else 2
        kind = payload[0] & 0x1F if codec == "h264" else (payload[0] >> 1) & 0x3F
        if kind == (24 if codec == "h264" else 48):
            at = header
            while at + 2 <= len(payload):
                size = struct.unpack(">H", payload[at:at + 2])[0]
                unit.append(payload[at + 2:at + 2 + size])
                at += 2 + size
        elif kind == (28 if codec == "h264" else 49):
            fu = payload[header]
            if fu & 0x80:
                fragment = (bytes([(payload[0] & 0xE0) | (fu & 0x1F)]) if codec == "h264"
                            else bytes([(payload[0] & 0x81) | ((fu & 0x3F) << 1), payload[1]]))
            fragment += payload[header + 1:]
            if fu & 0x40:
                unit.append(fragment)
        else:
            unit.append(payload)
        if marker:
            yield b"".join(b"\0\0\0\1" + nalu for nalu in unit)
            unit = []


def fixture_units(name, codec):
    """A fixture's Annex B stream cut into access units, each ending with its slice."""
    units, unit = [], b""
    for nalu in re.split(b"\0\0\1", (FIXTURES / name).read_bytes())[1:]:
        nalu = nalu.rstrip(b"\0")
        unit += b"\0\0\0\1" + nalu
        kind = nalu[0] & 0x1F if codec == "h264" else (nalu[0] >> 1) & 0x3F
        if (codec == "h264" and 1 <= kind <= 5) or (codec == "h265" and kind < 32):
            units.append(unit)
            unit = b""
    return units


def within(units, limit):
    kept = []
    for unit in units:
        if sum(map(len, kept)) + len(unit) > limit:
            break
        kept.append(unit)
    return kept


def session_seeds(codec, auth):
    with Camera("--codec", codec, "--auth", auth) as camera:
        session = Session(camera.url)
        base, sdp = session.play()
    name = f"gstreamer-{codec}-{auth}"
    write("fuzz_receive_path", name, pieces(session.received))
    line_ending_seeds(name)
    write("fuzz_session_description", name, base.encode() + b"\n" + sdp)
    packets = list(frames(b"".join(session.received)))
    codec_byte = bytes([0 if codec == "h264" else 1])
    write("fuzz_depacketizer", name, codec_byte + pieces(within(packets, SEED_BYTES)))
    write("fuzz_decoder", name, codec_byte + pieces(within(list(access_units(packets, codec)), SEED_BYTES)))
    if session.challenges:
        write("fuzz_authenticator", name, (CHALLENGE_SEED_HEAD + "\n".join(session.challenges)).encode())


def fixture_seeds():
    for name in ("gstreamer-h264.sdp", "gstreamer-h265-describe.sdp"):
        write("fuzz_session_description", name, b"rtsp://127.0.0.1:8554/stream\n" + (FIXTURES / name).read_bytes())
    for name, codec in (("h264-high-96x64-green.h264", "h264"), ("h265-64x48-yellow.h265", "h265")):
        write("fuzz_decoder", name, bytes([0 if codec == "h264" else 1]) + pieces(fixture_units(name, codec)))
    # The Digest offer of many cameras: qop, opaque and algorithm, next to Basic.
    write("fuzz_authenticator", "digest-qop-and-basic", (CHALLENGE_SEED_HEAD
          + 'Basic realm="IP Camera"\n'
          + 'Digest realm="IP Camera", qop="auth,auth-int", nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", '
            'opaque="5ccc069c403ebaf9f0171e9517f40e41", algorithm=MD5').encode())
    for path in sorted((FIXTURES / "onvif").glob("*.xml")):
        if path.name == "probe-matches.xml":
            write("fuzz_probe_matches", path.stem, b"192.168.1.64\n" + path.read_bytes())
        else:
            # The events readers take the device answers too: the events service is named there.
            write("fuzz_onvif_answers", path.stem, path.read_bytes())
            write("fuzz_onvif_events", path.stem, path.read_bytes())


def main():
    session_seeds("h264", "digest")
    session_seeds("h265", "basic")
    fixture_seeds()
    for path in sorted(CORPUS.rglob("*")):
        if path.is_file():
            print(f"{path.relative_to(ROOT)}: {path.stat().st_size} bytes", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
