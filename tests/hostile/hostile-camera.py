#!/usr/bin/python3
"""A hostile RTSP camera: one misbehaviour per --case, each one that a fuzzer
reaches only slowly, for checking that the client ends the attempt with the
right text or drops the data, in bounded memory.

Prints exactly one line, the stream URL, on stdout once it listens on
127.0.0.1, then serves every connection alike until SIGTERM or SIGINT. On the
way out it writes "hostile-camera: sent N bytes" (all connections) to stderr.
"""

import argparse
import signal
import socket
import struct
import sys
import threading

ADDRESS = "127.0.0.1"
PAYLOAD_TYPE = 96
MAX_FRAME_PAYLOAD = 65535

# GStreamer's own description of a 640x360 H.264 stream, so the handshake is an ordinary one.
SDP = (
    "v=0\r\n"
    "o=- 1 1 IN IP4 127.0.0.1\r\n"
    "s=Hostile camera\r\n"
    "t=0 0\r\n"
    "a=control:*\r\n"
    f"m=video 0 RTP/AVP {PAYLOAD_TYPE}\r\n"
    f"a=rtpmap:{PAYLOAD_TYPE} H264/90000\r\n"
    f"a=fmtp:{PAYLOAD_TYPE} packetization-mode=1;"
    "sprop-parameter-sets=Z0LAHtoCgL/lwFqDAwNSgAAAAwCAAAAZR4sXUA==,aM48gA==\r\n"
    "a=control:stream=0\r\n"
).encode()

# Short enough that the whole description stays under the client's limit for a body.
HUGE_SDP_SECTIONS = 100_000
HUGE_SDP = b"v=0\r\n" + b"m=video\r\n" * HUGE_SDP_SECTIONS

# Tiny units are the slowest bytes for the client to take apart: one packet of
# them in so many keeps the flood fast and still fills the picture with them.
TINY_UNITS_EVERY = 32

# A fragment is begun afresh this often, so the client's cap is met again and again.
FU_RESTART_PACKETS = 512


class Counter:
    def __init__(self):
        self.lock = threading.Lock()
        self.total = 0

    def add(self, count):
        with self.lock:
            self.total += count


SENT = Counter()


class Peer:
    """One camera connection: reads requests, writes answers and floods."""

    def __init__(self, sock):
        self.sock = sock
        self.pending = b""

    def send(self, data):
        self.sock.sendall(data)
        SENT.add(len(data))

    def next_request(self):
        """(method, cseq) of the next request; None once the client has gone."""
        while b"\r\n\r\n" not in self.pending:
            chunk = self.sock.recv(65536)
            if not chunk:
                return None
            self.pending += chunk
        head, self.pending = self.pending.split(b"\r\n\r\n", 1)
        lines = head.decode("utf-8", "replace").split("\r\n")
        cseq = "0"
        for line in lines[1:]:
            name, _, value = line.partition(":")
            if name.strip().lower() == "cseq":
                cseq = value.strip()
        return lines[0].split(" ")[0], cseq

    def respond(self, cseq, headers=(), body=b""):
        lines = ["RTSP/1.0 200 OK", f"CSeq: {cseq}", *headers]
        if body:
            lines.append(f"Content-Length: {len(body)}")
        self.send(("\r\n".join(lines) + "\r\n\r\n").encode() + body)

    def answer_handshake(self, describe_body=SDP):
        """Answers up to PLAY like a camera; False when DESCRIBE was the end of it."""
        while True:
            request = self.next_request()
            if request is None:
                return False
            method, cseq = request
            if method == "OPTIONS":
                self.respond(cseq, ["Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER"])
            elif method == "DESCRIBE":
                self.respond(cseq, ["Content-Type: application/sdp"], describe_body)
                if describe_body is not SDP:
                    return False
            elif method == "SETUP":
                self.respond(cseq, ["Transport: RTP/AVP/TCP;unicast;interleaved=0-1",
                                    "Session: 12345678;timeout=60"])
            elif method == "PLAY":
                self.respond(cseq, ["Session: 12345678"])
                return True
            else:
                self.respond(cseq)


def interleaved(channel, payload):
    return struct.pack("!cBH", b"$", channel, len(payload)) + payload


def rtp(sequence, timestamp, payload, marker=False):
    header = struct.pack("!BBHII", 0x80, (0x80 if marker else 0) | PAYLOAD_TYPE,
                         sequence & 0xFFFF, timestamp & 0xFFFFFFFF, 0x5EED)
    return header + payload


def largest_rtp_payload(prefix_length):
    return b"\xAB" * (MAX_FRAME_PAYLOAD - 12 - prefix_length)


def case_silent(peer):
    while peer.sock.recv(65536):
        pass


def first_cseq(peer):
    request = peer.next_request()
    if request is None:
        raise ConnectionResetError("no request")
    return request[1]


def case_endless_header(peer):
    cseq = first_cseq(peer)
    peer.send(f"RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n".encode())
    line = b"X-Filler: " + b"f" * 1000 + b"\r\n"
    while True:
        peer.send(line * 64)


def case_huge_content_length(peer):
    cseq = first_cseq(peer)
    peer.send(f"RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Length: 1099511627776\r\n\r\n".encode())
    body = b"b" * 65536
    while True:
        peer.send(body)


def case_huge_sdp(peer):
    peer.answer_handshake(describe_body=HUGE_SDP)
    case_silent(peer)


def case_endless_fu_a(peer):
    if not peer.answer_handshake():
        return
    data = largest_rtp_payload(2)
    sequence = 0
    timestamp = 0
    while True:
        if sequence % FU_RESTART_PACKETS == 0:
            timestamp += 3000
            fu = b"\x7C\x85"  # FU-A of an IDR slice, start bit
        else:
            fu = b"\x7C\x05"  # neither start nor end
        peer.send(interleaved(0, rtp(sequence, timestamp, fu + data)))
        sequence += 1


def stap_a_of_tiny_units():
    unit = b"\x41\x9A"  # a two-byte non-IDR slice
    count = (MAX_FRAME_PAYLOAD - 12 - 1) // (2 + len(unit))
    return b"\x18" + (struct.pack("!H", len(unit)) + unit) * count


def case_frozen_timestamp(peer):
    if not peer.answer_handshake():
        return
    # One picture that never closes: big slices, and now and then a flood of tiny ones.
    big, tiny = b"\x41" + largest_rtp_payload(1), stap_a_of_tiny_units()
    sequence = 0
    while True:
        payload = tiny if sequence % TINY_UNITS_EVERY == 0 else big
        peer.send(interleaved(0, rtp(sequence, 90000, payload)))
        sequence += 1


def case_unknown_channels(peer):
    if not peer.answer_handshake():
        return
    frames = b"".join(interleaved(channel, b"\x80" * MAX_FRAME_PAYLOAD) for channel in range(2, 256))
    while True:
        peer.send(frames)


CASES = {
    "silent": case_silent,
    "endless-header": case_endless_header,
    "huge-content-length": case_huge_content_length,
    "huge-sdp": case_huge_sdp,
    "endless-fu-a": case_endless_fu_a,
    "frozen-timestamp": case_frozen_timestamp,
    "unknown-channels": case_unknown_channels,
}


def serve(sock, case):
    with sock:
        try:
            CASES[case](Peer(sock))
        except OSError:
            pass  # the client hung up, which is what every case waits for


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="Serve one hostile RTSP camera case on 127.0.0.1.")
    parser.add_argument("--case", choices=sorted(CASES), required=True)
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--path", default="/stream")
    return parser.parse_args(argv)


def report_and_exit(_signum, _frame):
    print(f"hostile-camera: sent {SENT.total} bytes", file=sys.stderr, flush=True)
    sys.exit(0)


def main(argv):
    args = parse_arguments(argv)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        listener.bind((ADDRESS, args.port))
    except OSError as error:
        print(f"hostile-camera: cannot listen on {ADDRESS}:{args.port}: {error}", file=sys.stderr)
        return 1
    listener.listen()
    signal.signal(signal.SIGTERM, report_and_exit)
    signal.signal(signal.SIGINT, report_and_exit)
    print(f"rtsp://{ADDRESS}:{listener.getsockname()[1]}{args.path}", flush=True)
    while True:
        sock, _ = listener.accept()
        threading.Thread(target=serve, args=(sock, args.case), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
