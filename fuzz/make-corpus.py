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
    challenge_seeds()
    for path in sorted((FIXTURES / "onvif").glob("*.xml")):
        if path.name == "probe-matches.xml":
            write("fuzz_probe_matches", path.stem, b"192.168.1.64\n" + path.read_bytes())
        else:
            # The events readers take the device answers too: the events service is named there.
            write("fuzz_onvif_answers", path.stem, path.read_bytes())
            write("fuzz_onvif_events", path.stem, path.read_bytes())


def rtp(sequence, timestamp, payload, marker=False):
    return struct.pack(">BBHII", 0x80, (0x80 if marker else 0) | 96, sequence & 0xFFFF, timestamp & 0xFFFFFFFF,
                       0x12345678) + payload


def aggregate(header, nalus, don=False):
    """STAP-A or AP; with `don`, a DONL before the first unit's size and a DOND before each later one."""
    out = bytearray(header)
    for index, nalu in enumerate(nalus):
        if don:
            out += b"\0\7" if index == 0 else b"\1"
        out += struct.pack(">H", len(nalu)) + nalu
    return bytes(out)


VPS, SPS, PPS = bytes.fromhex("40010c01ff"), bytes.fromhex("4201010160"), bytes.fromhex("4401c172")
IDR = bytes.fromhex("2601af") + b"idr slice"


def h265_packets(don):
    """Each H.265 packet form, and odd ones: a fragment without start, a timestamp wrapping past 2^32."""
    donl = b"\0\3" if don else b""
    return [rtp(1, 0xFFFFF000, aggregate(b"\x60\x01", [VPS, SPS, PPS], don)),
            rtp(2, 0xFFFFF000, IDR[:2] + donl + IDR[2:], True),
            rtp(3, 0xFFFFFC00, b"\x62\x01\xd3" + donl + b"whole in one"),
            rtp(4, 0xFFFFFC00, b"\x62\x01\x13" + b"no start"),
            rtp(5, 0xFFFFFC00, b"\x62\x01\x53" + b"no start end", True),
            rtp(6, 0x200, b"\x62\x01\x93" + donl + b"start"),
            rtp(7, 0x200, b"\x62\x01\x13" + b"middle"),
            rtp(8, 0x200, b"\x62\x01\x53" + b"end", True)]


def h264_packets():
    sps, pps, idr = bytes.fromhex("6742001fe9"), bytes.fromhex("68ce3c80"), bytes.fromhex("658884") + b"idr"
    return [rtp(1, 0xFFFFF000, aggregate(b"\x18", [sps, pps, idr]), True),
            rtp(2, 0xFFFFFC00, b"\x7c\xc5" + b"whole in one", True),
            rtp(3, 0x200, b"\x7c\x05" + b"no start"),
            rtp(4, 0x200, b"\x7c\x45" + b"no start end", True),
            rtp(5, 0x400, b"\x7c\x85" + b"start"),
            rtp(6, 0x400, b"\x7c\x45" + b"end", True)]


def response(cseq, headers="", body=b""):
    head = f"RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n{headers}"
    if body:
        head += f"Content-Type: application/sdp\r\nContent-Length: {len(body)}\r\n"
    return (head + "\r\n").encode() + body


def frame(channel, payload):
    return b"$" + bytes([channel]) + struct.pack(">H", len(payload)) + payload


def packet_form_seeds():
    """Hand-built packets of the forms the GStreamer camera does not send."""
    write("fuzz_depacketizer", "h264-forms", b"\0" + pieces(h264_packets()))
    write("fuzz_depacketizer", "h265-forms", b"\1" + pieces(h265_packets(False)))
    write("fuzz_depacketizer", "h265-decoding-order", b"\5" + pieces(h265_packets(True)))
    sdp = (b"v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H265/90000\r\n"
           b"a=fmtp:96 sprop-vps=QAEMAf8=;sprop-sps=QgEBAWA=;sprop-pps=RAHBcg==;sprop-max-don-diff=1\r\n"
           b"a=control:track1\r\n")
    stream = b"".join(frame(0, packet) for packet in h265_packets(True))
    write("fuzz_receive_path", "h265-decoding-order", pieces([
        response(1, "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n"),
        response(2, "Content-Base: rtsp://camera.test:8554/stream/\r\n", sdp),
        response(3, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: 4F2A\r\n"),
        response(4, "Session: 4F2A\r\n"),
        frame(7, b"\x80\x60" * 100) + stream[:len(stream) // 2], stream[len(stream) // 2:] + frame(200, b"x")]))


def challenge_seeds():
    """Offers of several challenges, in separate headers and listed in one, and each Digest algorithm."""
    offer = 'realm="IP Camera", qop="auth,auth-int", nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", ' \
            'opaque="5ccc069c403ebaf9f0171e9517f40e41"'
    # The Digest offer of many cameras: qop, opaque and algorithm, next to Basic.
    seeds = {
        "digest-qop-and-basic": ['Basic realm="IP Camera"', f"Digest {offer}, algorithm=MD5"],
        "sha256-md5-basic-one-header": [f"Digest {offer}, algorithm=SHA-256, Digest {offer}, algorithm=MD5, "
                                        'Basic realm="IP Camera"'],
        "md5-sess-and-sha256-sess": [f"Digest {offer}, algorithm=MD5-sess",
                                     f'Digest qop="auth-int, auth", algorithm=SHA-256-sess, {offer}'],
        "unknown-algorithm-then-md5": [f"Digest {offer}, algorithm=SHA-512-256", f"Digest {offer}"],
    }
    for name, challenges in seeds.items():
        write("fuzz_authenticator", name, (CHALLENGE_SEED_HEAD + "\n".join(challenges)).encode())


H264_DESCRIPTION = (b"v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Stream\r\na=control:*\r\n"
                    b"m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                    b"a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0IAHpWoKA9puAgICBA=,aM48gA==\r\n"
                    b"a=control:track1\r\n")


def rtsp_session_seeds():
    """The walk to PLAY with CSeq from `first` on, then frames: one turn per receive, one byte per receive,
    behind a Digest challenge, and with a header block past its limit that only a cut run meets."""
    def walk(first):
        return [response(first, "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n"),
                response(first + 1, "Content-Base: rtsp://cam.local:8554/live/\r\n", H264_DESCRIPTION),
                response(first + 2, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: 4F2A;timeout=60\r\n"),
                response(first + 3, "Session: 4F2A\r\n"),
                b"".join(frame(0, packet) for packet in h264_packets()) + frame(1, b"\x80\xc8" + b"\0" * 26)]
    turns = walk(1)
    write("fuzz_rtsp_session", "handshake", pieces(turns))
    stream = b"".join(turns)
    write("fuzz_rtsp_session", "handshake-bytewise", pieces(stream[at:at + 1] for at in range(len(stream))))
    refusal = (b'RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\nWWW-Authenticate: Digest realm="cam", '
               b'nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", qop="auth"\r\n\r\n')
    write("fuzz_rtsp_session", "digest-challenge", pieces([refusal] + walk(2)))
    # The whole input holds the end of the long header block; the second receive does not yet.
    long_head = b"RTSP/1.0 200 OK\r\nCSeq: 1\r\nX-Padding: " + b"a" * 66000 + b"\r\n\r\n"
    write("fuzz_rtsp_session", "header-past-limit",
          pieces([long_head[:40000], long_head[40000:-4], long_head[-4:] + turns[1]] + turns[2:]))


GSTREAMER_TUNNEL_HEAD = (b"HTTP/1.0 200 OK\r\nServer: GStreamer RTSP Server\r\nConnection: close\r\n"
                         b"Cache-Control: no-store\r\nPragma: no-cache\r\nX-Server-IP-Address: 127.0.0.1\r\n"
                         b"Content-Type: application/x-rtsp-tunnelled\r\nDate: Sun, 03 Jan 2027 18:34:56 GMT\r\n\r\n")


def tunnel_seeds():
    """Answers to an HTTP tunnel's GET: GStreamer's, then RTSP; refusals; a bare-LF head; one past its limit."""
    head = GSTREAMER_TUNNEL_HEAD
    write("fuzz_http_tunnel", "gstreamer-then-rtsp", pieces([
        head[:40], head[40:] + response(1, "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n"),
        frame(0, b"\x80\x60" * 20)]))
    write("fuzz_http_tunnel", "refused-404", pieces([b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"]))
    write("fuzz_http_tunnel", "unauthorized-bare-lf", pieces([
        b"HTTP/1.0 401 Unauthorized\nWWW-Authenticate: Basic realm=\"cam\"\n\n"]))
    write("fuzz_http_tunnel", "rtsp-answer", pieces([b"RTSP/1.0 400 Bad Request\r\nCSeq: 0\r\n\r\n"]))
    write("fuzz_http_tunnel", "head-past-limit", pieces([b"HTTP/1.0 200 OK\r\nX: " + b"a" * 16400 + b"\r\n\r\n"]))


def main():
    tunnel_seeds()
    session_seeds("h264", "digest")
    session_seeds("h265", "basic")
    fixture_seeds()
    packet_form_seeds()
    rtsp_session_seeds()
    for path in sorted(CORPUS.rglob("*")):
        if path.is_file():
            print(f"{path.relative_to(ROOT)}: {path.stat().st_size} bytes", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
