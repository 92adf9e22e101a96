#!/usr/bin/python3
"""An RTSP camera that plays tests/fixtures/h265-64x48-moving.h265 in a loop at
25 fps, packed in the H.265 RTP packet forms (RFC 7798) of one --case, for
comparing which players cope with them.

Prints exactly one line, the stream URL, on stdout once it listens on
127.0.0.1, then serves every connection alike until SIGTERM or SIGINT.

Cases:
  plain        single NAL unit packets, FUs of 300 bytes for larger units
  fu-whole     every unit up to 300 bytes as one FU with start and end bit
  ap           parameter sets in one aggregation packet per picture
  donl         sprop-max-don-diff=1: ap, with DONL and DOND fields in every packet form
  no-start     plain, but every 5th picture's slice loses its first fragment
  wrap         plain, with the RTP timestamp passing 2^32 after 2 s
"""

import argparse
import base64
import pathlib
import re
import signal
import socket
import struct
import sys
import threading
import time

ADDRESS = "127.0.0.1"
PAYLOAD_TYPE = 96
FRAGMENT = 300
TICKS_PER_PICTURE = 3600  # 25 fps at 90 kHz
FIXTURE = pathlib.Path(__file__).resolve().parent.parent / "fixtures/h265-64x48-moving.h265"


def nal_type(nalu):
    return (nalu[0] >> 1) & 0x3F


def pictures():
    """The fixture's access units: NAL units up to and including each slice."""
    units, unit = [], []
    for nalu in re.split(b"\0\0\1", FIXTURE.read_bytes())[1:]:
        unit.append(nalu.rstrip(b"\0"))
        if nal_type(unit[-1]) < 32:
            units.append(unit)
            unit = []
    return units


class Packer:
    """Turns one picture's NAL units into RTP payloads in the case's forms."""

    def __init__(self, case):
        self.case = case
        self.don = 0
        self.picture = 0

    def donl(self):
        if self.case != "donl":
            return b""
        self.don += 1
        return struct.pack("!H", (self.don - 1) & 0xFFFF)

    def single(self, nalu):
        return nalu[:2] + self.donl() + nalu[2:]

    def fragments(self, nalu, size=FRAGMENT):
        header = bytes([(nalu[0] & 0x81) | (49 << 1), nalu[1]])
        kind = nal_type(nalu)
        data = nalu[2:]
        pieces = [data[at:at + size] for at in range(0, len(data), size)]
        out = []
        for index, piece in enumerate(pieces):
            start, end = index == 0, index == len(pieces) - 1
            fu = bytes([(0x80 if start else 0) | (0x40 if end else 0) | kind])
            out.append(header + fu + (self.donl() if start else b"") + piece)
        return out

    def aggregate(self, nalus):
        out = bytearray(b"\x60\x01")
        for index, nalu in enumerate(nalus):
            if self.case == "donl":
                # DOND 0: the next decoding order number.
                out += self.donl() if index == 0 else b"\x00"
                if index > 0:
                    self.don += 1
            out += struct.pack("!H", len(nalu)) + nalu
        return bytes(out)

    def pack(self, nalus):
        self.picture += 1
        parameter_sets = [nalu for nalu in nalus if nal_type(nalu) >= 32]
        slices = [nalu for nalu in nalus if nal_type(nalu) < 32]
        payloads = []
        if parameter_sets and self.case in ("ap", "donl"):
            payloads.append(self.aggregate(parameter_sets))
        else:
            payloads += [self.single(nalu) for nalu in parameter_sets]
        for nalu in slices:
            if self.case == "no-start" and self.picture % 5 == 0:
                payloads += self.fragments(nalu, max(1, (len(nalu) - 2) // 3))[1:]
            elif self.case == "fu-whole" or len(nalu) - 2 > FRAGMENT:
                payloads += self.fragments(nalu)
            else:
                payloads.append(self.single(nalu))
        return payloads


def sdp(case):
    units = pictures()[0]
    sprops = {nal_type(n): base64.b64encode(n).decode() for n in units if nal_type(n) >= 32}
    fmtp = f"sprop-vps={sprops[32]};sprop-sps={sprops[33]};sprop-pps={sprops[34]}"
    if case == "donl":
        fmtp += ";sprop-max-don-diff=1"
    return (f"v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Packet forms\r\nt=0 0\r\na=control:*\r\n"
            f"m=video 0 RTP/AVP {PAYLOAD_TYPE}\r\na=rtpmap:{PAYLOAD_TYPE} H265/90000\r\n"
            f"a=fmtp:{PAYLOAD_TYPE} {fmtp}\r\na=control:stream=0\r\n").encode()


def rtp(sequence, timestamp, payload, marker):
    return struct.pack("!BBHII", 0x80, (0x80 if marker else 0) | PAYLOAD_TYPE, sequence & 0xFFFF,
                       timestamp & 0xFFFFFFFF, 0x5EED) + payload


def interleaved(channel, payload):
    return struct.pack("!cBH", b"$", channel, len(payload)) + payload


def handshake(sock, case):
    pending = b""
    while True:
        while b"\r\n\r\n" not in pending:
            chunk = sock.recv(65536)
            if not chunk:
                return False
            pending += chunk
        head, pending = pending.split(b"\r\n\r\n", 1)
        lines = head.decode("utf-8", "replace").split("\r\n")
        method = lines[0].split(" ")[0]
        cseq = next((line.split(":", 1)[1].strip() for line in lines if line.lower().startswith("cseq:")), "0")
        headers, body = [], b""
        if method == "OPTIONS":
            headers = ["Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER"]
        elif method == "DESCRIBE":
            body = sdp(case)
            headers = ["Content-Type: application/sdp", "Content-Base: " + lines[0].split(" ")[1] + "/",
                       f"Content-Length: {len(body)}"]
        elif method == "SETUP":
            headers = ["Transport: RTP/AVP/TCP;unicast;interleaved=0-1", "Session: 12345678;timeout=60"]
        elif method == "PLAY":
            headers = ["Session: 12345678"]
        sock.sendall(("\r\n".join(["RTSP/1.0 200 OK", f"CSeq: {cseq}", *headers]) + "\r\n\r\n").encode() + body)
        if method == "PLAY":
            return True


def serve(sock, case):
    with sock:
        if not handshake(sock, case):
            return
        packer, sequence = Packer(case), 0
        timestamp = (1 << 32) - 50 * TICKS_PER_PICTURE if case == "wrap" else 0
        units = pictures()
        started = time.monotonic()
        for number in range(1_000_000):
            payloads = packer.pack(units[number % len(units)])
            data = b"".join(interleaved(0, rtp(sequence + index, timestamp, payload, index == len(payloads) - 1))
                            for index, payload in enumerate(payloads))
            sequence += len(payloads)
            timestamp += TICKS_PER_PICTURE
            try:
                sock.sendall(data)
            except OSError:
                return
            time.sleep(max(0, started + (number + 1) / 25 - time.monotonic()))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--case", required=True,
                        choices=["plain", "fu-whole", "ap", "donl", "no-start", "wrap"])
    parser.add_argument("--port", type=int, default=0)
    arguments = parser.parse_args()
    listener = socket.create_server((ADDRESS, arguments.port))
    print(f"rtsp://{ADDRESS}:{listener.getsockname()[1]}/stream", flush=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        while True:
            client, _ = listener.accept()
            threading.Thread(target=serve, args=(client, arguments.case), daemon=True).start()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
