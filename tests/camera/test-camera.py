#!/usr/bin/python3
"""A local RTSP test camera: a live moving test pattern in H.264 or H.265, or
a recorded stream from a file, served in a loop as it is.

Prints exactly one line, the stream URL, on stdout once the server listens,
then serves until SIGTERM or SIGINT. Diagnostics go to stderr.
"""

import argparse
import signal
import sys


def exit_quietly(_signum, _frame):
    sys.exit(0)


# Start-up (gi imports, Gst.init) takes a while; a stop request then must not print a traceback.
signal.signal(signal.SIGTERM, exit_quietly)
signal.signal(signal.SIGINT, exit_quietly)

import gi  # noqa: E402

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import Gio, GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

ADDRESS = "127.0.0.1"
ROLE = "camera-user"

ENCODERS = {
    "h264": "x264enc tune=zerolatency speed-preset=ultrafast key-int-max={fps} "
            "bframes=0 byte-stream=true ! video/x-h264,profile=baseline "
            "! rtph264pay name=pay0 pt=96 config-interval=-1",
    "h265": "x265enc tune=zerolatency speed-preset=ultrafast key-int-max={fps} "
            "! video/x-h265,profile=main "
            "! rtph265pay name=pay0 pt=96 config-interval=-1",
}


def positive_int(text):
    value = int(text)
    if value <= 0:
        raise argparse.ArgumentTypeError(f"must be positive: {text}")
    return value


def port_number(text):
    value = int(text)
    if not 0 <= value <= 65535:
        raise argparse.ArgumentTypeError(f"not a port: {text}")
    return value


def readable_file(text):
    try:
        with open(text, "rb"):
            return text
    except OSError as error:
        raise argparse.ArgumentTypeError(f"cannot read {text}: {error.strerror}") from None


def mount_path(text):
    if not text.startswith("/") or len(text) < 2:
        raise argparse.ArgumentTypeError(f"path must start with '/' and name a stream: {text}")
    return text


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="Serve a live test pattern over RTSP on 127.0.0.1.")
    parser.add_argument("--codec", choices=sorted(ENCODERS), default="h264")
    parser.add_argument("--auth", choices=("none", "basic", "digest"), default="none")
    parser.add_argument("--user", default="admin")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--tls-cert", help="serve rtsps:// (RTSP over TLS) with this PEM certificate")
    parser.add_argument("--tls-key", help="the PEM private key of --tls-cert")
    parser.add_argument("--http-tunnel", action="store_true",
                        help="print an rtsph:// URL: GStreamer answers RTSP over HTTP on the same port")
    parser.add_argument("--port", type=port_number, default=0, help="0 picks a free port")
    parser.add_argument("--path", type=mount_path, default="/stream")
    parser.add_argument("--width", type=positive_int, default=640)
    parser.add_argument("--height", type=positive_int, default=360)
    parser.add_argument("--fps", type=positive_int, default=25)
    parser.add_argument("--pattern", choices=("ball", "smpte"), default="ball",
                        help="a ball moving on black, or colour bars moving sideways (to check colours)")
    parser.add_argument("--fresh-encoder", action="store_true",
                        help="a pipeline of its own per client, so each stream starts with a keyframe")
    parser.add_argument("--report-clients", action="store_true",
                        help="after the URL, print a line on stdout as each client connects and as it leaves")
    parser.add_argument("--file", type=readable_file, help="serve this elementary stream (Annex B, of --codec, starting with its "
                                       "parameter sets) in a loop at --fps instead of the test pattern, "
                                       "without re-encoding; --width and --height are ignored")
    return parser.parse_args(argv)


def file_source(args):
    # multifilesrc takes a printf pattern; with loop it sends the file again and
    # again, and the parser times the pictures on at --fps across the seams.
    location = args.file.replace("%", "%%").replace('"', '\\"')
    return (f'multifilesrc location="{location}" loop=true '
            f"caps=video/x-{args.codec},stream-format=byte-stream,framerate={args.fps}/1 "
            f"! {args.codec}parse name=parse config-interval=-1 "
            f"! rtp{args.codec}pay name=pay0 pt=96")


def launch_description(args):
    if args.file:
        return f"( {file_source(args)} )"
    # Both patterns move every frame, so consecutive pictures differ.
    motion = " horizontal-speed=4" if args.pattern == "smpte" else ""
    source = (f"videotestsrc is-live=true pattern={args.pattern}{motion} "
              f"! video/x-raw,width={args.width},height={args.height},framerate={args.fps}/1 "
              f"! videoconvert ! video/x-raw,format=I420")
    return f"( {source} ! {ENCODERS[args.codec].format(fps=args.fps)} )"


def presentation_time_from_decode_time(_pad, info):
    buffer = info.get_buffer()
    buffer.pts = buffer.dts
    return Gst.PadProbeReturn.OK


def time_file_pictures(_factory, media):
    # The parser gives a raw stream's pictures decode times only; the payloader
    # and the server's pacing need presentation times. Without B-frames the two are the same.
    parse = media.get_element().get_by_name("parse")
    parse.get_static_pad("src").add_probe(Gst.PadProbeType.BUFFER, presentation_time_from_decode_time)


def make_factory(args):
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(launch_description(args))
    if args.file:
        factory.connect("media-configure", time_file_pictures)
    # A client joining shared media starts mid-GOP, at whatever picture is next.
    factory.set_shared(not args.fresh_encoder)
    factory.set_protocols(GstRtsp.RTSPLowerTrans.TCP | GstRtsp.RTSPLowerTrans.UDP)
    if args.auth != "none" or args.tls_cert:
        factory.add_role_from_structure(Gst.Structure.new_from_string(
            f"{ROLE}, media.factory.access=(boolean)true, media.factory.construct=(boolean)true"))
    return factory


def make_auth(args):
    token = GstRtspServer.RTSPToken()
    token.set_string("media.factory.role", ROLE)
    auth = GstRtspServer.RTSPAuth()
    if args.auth == "basic":
        auth.set_supported_methods(GstRtsp.RTSPAuthMethod.BASIC)
        auth.add_basic(GstRtspServer.RTSPAuth.make_basic(args.user, args.password), token)
    else:
        auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
        auth.add_digest(args.user, args.password, token)
    return auth


def make_tls_auth(args, auth):
    """An auth object that requires TLS; without credentials it lets everyone watch."""
    if auth is None:
        auth = GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string("media.factory.role", ROLE)
        auth.set_default_token(token)
    auth.set_tls_certificate(Gio.TlsCertificate.new_from_files(args.tls_cert, args.tls_key))
    return auth


def report_client(_server, client):
    print("client connected", flush=True)
    client.connect("closed", lambda _client: print("client closed", flush=True))


def start_server(args):
    server = GstRtspServer.RTSPServer()
    server.set_address(ADDRESS)
    server.set_service(str(args.port))
    auth = make_auth(args) if args.auth != "none" else None
    if args.tls_cert:
        auth = make_tls_auth(args, auth)
    if auth is not None:
        server.set_auth(auth)
    server.get_mount_points().add_factory(args.path, make_factory(args))
    if args.report_clients:
        server.connect("client-connected", report_client)
    if server.attach(None) == 0:
        raise OSError(f"cannot listen on {ADDRESS}:{args.port}")
    return server


def main(argv):
    args = parse_arguments(argv)
    # GLib's handlers replace Python's: Python's would only run once the loop returns to Python.
    loop = GLib.MainLoop()
    for signum in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signum, loop.quit)

    Gst.init(None)
    try:
        server = start_server(args)
    except OSError as error:
        print(f"test-camera: {error}", file=sys.stderr)
        return 1

    scheme = "rtsps" if args.tls_cert else "rtsph" if args.http_tunnel else "rtsp"
    print(f"{scheme}://{ADDRESS}:{server.get_bound_port()}{args.path}", flush=True)
    picture = f"{args.file} looped" if args.file else f"{args.width}x{args.height}"
    print(f"test-camera: {args.codec}, {picture}@{args.fps}, auth {args.auth}", file=sys.stderr, flush=True)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
