#!/usr/bin/python3
"""A camera on 127.0.0.1 that logs in or names its base URL oddly, one way per case.

    tests/camera/odd-login-camera.py --case NAME [--port P]

It serves tests/fixtures/h264-high-64x48-moving.h264 in a loop, over RTSP
interleaved in the one TCP connection, as user "admin" with password "pw". It
checks every Digest answer (hashlib) and its uri, and answers SETUP with 404
unless the request names rtsp://127.0.0.1:P/stream/track1 exactly. What each
client sent goes to standard error, Authorization values left out.
"""

import argparse
import base64
import hashlib
import pathlib
import re
import socket
import struct
import sys
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
STREAM = ROOT / "tests/fixtures/h264-high-64x48-moving.h264"
USER, PASSWORD, REALM, NONCE = "admin", "pw", "cam", "8a3f0c"
OFFER = f'realm="{REALM}", nonce="{NONCE}", qop="auth-int, auth"'

# Per case: the WWW-Authenticate headers (none: no login) and the Content-Base ({port} filled in).
CASES = {
    "several-challenges": ([f'Basic realm="{REALM}"', f"Digest {OFFER}", f"Digest {OFFER}, algorithm=SHA-256"],
                           "rtsp://127.0.0.1:{port}/stream/"),
    "one-header": ([f'Digest {OFFER}, Basic realm="{REALM}"'], "rtsp://127.0.0.1:{port}/stream/"),
    "md5-sess": ([f"Digest {OFFER}, algorithm=MD5-sess"], "rtsp://127.0.0.1:{port}/stream/"),
    "sha-256": ([f"Digest {OFFER}, algorithm=SHA-256"], "rtsp://127.0.0.1:{port}/stream/"),
    "sha-256-sess": ([f"Digest {OFFER}, algorithm=SHA-256-sess"], "rtsp://127.0.0.1:{port}/stream/"),
    "unknown-then-md5": ([f"Digest {OFFER}, algorithm=SHA-512-256", f"Digest {OFFER}"],
                         "rtsp://127.0.0.1:{port}/stream/"),
    "base-without-scheme": ([], "127.0.0.1:{port}/stream/"),
    "base-path": ([], "/stream/"),
    "base-user-info": ([f"Digest {OFFER}"], "rtsp://admin:pw@127.0.0.1:{port}/stream/"),
    "base-without-slash": ([], "rtsp://127.0.0.1:{port}/stream"),
}


def nal_units(data):
    return [unit for unit in re.split(rb"\x00\x00\x00\x01|\x00\x00\x01", data) if unit]


def digest_ok(value, method, url):
    params = dict((k.lower(), v1 or v2) for k, v1, v2 in re.findall(r'(\w+)=(?:"([^"]*)"|([^,\s]*))', value))
    algorithm = params.get("algorithm", "MD5").upper()
    name = {"MD5": "md5", "MD5-SESS": "md5", "SHA-256": "sha256", "SHA-256-SESS": "sha256"}.get(algorithm)
    if not name or params.get("uri") != url or params.get("username") != USER:
        return None

    def h(text):
        return hashlib.new(name, text.encode()).hexdigest()

    ha1 = h(f"{USER}:{REALM}:{PASSWORD}")
    if algorithm.endswith("-SESS"):
        ha1 = h(f"{ha1}:{NONCE}:{params.get('cnonce', '')}")
    ha2 = h(f"{method}:{url}")
    if params.get("qop") == "auth":
        expected = h(f"{ha1}:{NONCE}:{params.get('nc')}:{params.get('cnonce')}:auth:{ha2}")
    else:
        expected = h(f"{ha1}:{NONCE}:{ha2}")
    return "Digest " + algorithm if params.get("response") == expected else None


def authorized(headers, method, url):
    value = headers.get("authorization", "")
    if value.startswith("Basic "):
        ok = base64.b64decode(value[6:]) == f"{USER}:{PASSWORD}".encode()
        return "Basic" if ok else None
    if value.startswith("Digest "):
        return digest_ok(value[7:], method, url)
    return None


def serve(connection, case, port):
    try:
        answer_requests(connection, case, port)
    except OSError:
        return  # the client hung up


def answer_requests(connection, case, port):
    challenges, base = CASES[case]
    base = base.format(port=port)
    units = nal_units(STREAM.read_bytes())
    sps = next(u for u in units if u[0] & 0x1F == 7)
    pps = next(u for u in units if u[0] & 0x1F == 8)
    sdp = ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Stream\r\nt=0 0\r\nm=video 0 RTP/AVP 96\r\n"
           "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1;sprop-parameter-sets="
           f"{base64.b64encode(sps).decode()},{base64.b64encode(pps).decode()}\r\na=control:track1\r\n")
    setup_url = f"rtsp://127.0.0.1:{port}/stream/track1"
    buffer = b""
    while True:
        while b"\r\n\r\n" not in buffer:
            data = connection.recv(4096)
            if not data:
                return
            buffer += data
        head, buffer = buffer.split(b"\r\n\r\n", 1)
        lines = head.decode().split("\r\n")
        method, url, _ = lines[0].split(" ", 2)
        headers = dict((k.strip().lower(), v.strip()) for k, v in (line.split(":", 1) for line in lines[1:]))
        login = authorized(headers, method, url) if challenges else "none"
        print(f"{method} {url} login={login}", file=sys.stderr, flush=True)
        answer = [f"CSeq: {headers.get('cseq', '0')}"]
        body = b""
        if login is None:
            status = "401 Unauthorized"
            answer += [f"WWW-Authenticate: {c}" for c in challenges]
        elif method == "DESCRIBE":
            status, body = "200 OK", sdp.encode()
            answer += [f"Content-Base: {base}", "Content-Type: application/sdp"]
        elif method == "SETUP":
            status = "200 OK" if url == setup_url else "404 Not Found"
            answer += ["Transport: RTP/AVP/TCP;unicast;interleaved=0-1", "Session: 1A"]
        else:
            status = "200 OK"
            answer += ["Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN", "Session: 1A"]
        answer.append(f"Content-Length: {len(body)}")
        connection.sendall(("RTSP/1.0 " + status + "\r\n" + "\r\n".join(answer) + "\r\n\r\n").encode() + body)
        if method == "PLAY" and status == "200 OK":
            threading.Thread(target=stream, args=(connection, units), daemon=True).start()


def stream(connection, units):
    sequence, timestamp = 0, 0
    try:
        while True:
            for unit in units:
                vcl = unit[0] & 0x1F in (1, 5)
                header = struct.pack(">BBHII", 0x80, (0x80 if vcl else 0) | 96, sequence & 0xFFFF, timestamp, 1)
                packet = header + unit
                connection.sendall(b"$\x00" + struct.pack(">H", len(packet)) + packet)
                sequence += 1
                if vcl:
                    timestamp += 3600
                    time.sleep(0.04)
    except OSError:
        return


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--case", choices=sorted(CASES), required=True)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    server = socket.create_server(("127.0.0.1", args.port))
    port = server.getsockname()[1]
    print(f"rtsp://127.0.0.1:{port}/stream", flush=True)
    while True:
        connection, _ = server.accept()
        threading.Thread(target=serve, args=(connection, args.case, port), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
