#!/usr/bin/python3
"""A scripted ONVIF camera on 127.0.0.1: WS-Discovery over unicast UDP and the
device and media services over HTTP, with WS-Security password digests
checked the way cameras check them.

Prints two lines on stdout once it listens, then serves until SIGTERM or SIGINT:

    http://127.0.0.1:PORT/onvif/device_service    (the device service)
    127.0.0.1:PORT                                (where discovery probes go)

and then a line for each call as it comes, before it is answered:
"call GetProfiles", "call GetStreamUri TOKEN", "call Renew 1".

Its events service makes pull-point subscriptions granted --subscription-seconds
at a time, told apart by a SubscriptionId reference parameter only (every one
has the same address). Each has a motion property: an Initialized message at
subscribing, then a Changed one at each of the --motion-at seconds after it,
IsMotion true, false, true and so on. A PullMessages is held until a message
is due or its Timeout ends. A request about a subscription unknown, expired,
unsubscribed or forgotten (--forget-after-pulls) gets ResourceUnknownFault;
with --refuse-renew, Renew is not supported.

Only GetSystemDateAndTime is answered without credentials. A missing or
wrong user name, password digest, or a Created time more than --tolerance
seconds off the camera's clock gets a SOAP fault ter:NotAuthorized with HTTP
--fault-status. Diagnostics (the calls, never credentials) go to stderr.
Standard library only.
"""

import argparse
import base64
import itertools
import datetime
import hashlib
import http.server
import re
import signal
import socket
import sys
import threading
import time
import urllib.parse
import uuid
import xml.etree.ElementTree as ElementTree

ADDRESS = "127.0.0.1"
SOAP = "http://www.w3.org/2003/05/soap-envelope"
WSSE = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd"
WSU = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd"
WSA = "http://www.w3.org/2005/08/addressing"
SCRIPTED = "urn:tovlane:scripted-device"
DIGEST_TYPE = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest"
NAMESPACES = (
    'xmlns:env="http://www.w3.org/2003/05/soap-envelope" xmlns:tds="http://www.onvif.org/ver10/device/wsdl" '
    'xmlns:trt="http://www.onvif.org/ver10/media/wsdl" xmlns:tt="http://www.onvif.org/ver10/schema" '
    'xmlns:ter="http://www.onvif.org/ver10/error" xmlns:wsa="http://www.w3.org/2005/08/addressing" '
    'xmlns:wsnt="http://docs.oasis-open.org/wsn/b-2" xmlns:tev="http://www.onvif.org/ver10/events/wsdl" '
    'xmlns:tns1="http://www.onvif.org/ver10/topics" xmlns:wsrf-rw="http://docs.oasis-open.org/wsrf/rw-2"'
)


def exit_quietly(_signum, _frame):
    sys.exit(0)


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="Serve a scripted ONVIF camera on 127.0.0.1.")
    parser.add_argument("--name", default="Scripted Camera")
    parser.add_argument("--hardware", default="TV-100")
    parser.add_argument("--user", default="admin")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--clock-offset", type=int, default=0, help="seconds the camera's clock is ahead")
    parser.add_argument("--tolerance", type=int, default=60, help="seconds a Created time may be off")
    parser.add_argument("--fault-status", type=int, choices=(400, 401, 500), default=400)
    parser.add_argument("--stream-url", default="rtsp://127.0.0.1:554/stream",
                        help="what GetStreamUri names for the profile \"main\", and with ?profile=TOKEN for others")
    parser.add_argument("--profile", action="append", type=parse_profile, metavar="TOKEN:WIDTHxHEIGHT[:URL]",
                        help="a video profile, in the order given, with its own stream URL if one is given "
                             "(default: main:640x360 and sub:320x180)")
    parser.add_argument("--advertised-host", default=ADDRESS,
                        help="the host the media service address names (another one acts as behind NAT)")
    parser.add_argument("--no-profiles", action="store_true")
    parser.add_argument("--no-capabilities", action="store_true",
                        help="GetCapabilities is not supported: the media service is found by GetServices")
    parser.add_argument("--no-events", action="store_true", help="no events service is listed or served")
    parser.add_argument("--subscription-seconds", type=int, default=60,
                        help="how long a subscription is granted at subscribing and at each Renew")
    parser.add_argument("--motion-at", type=parse_seconds, default=[], metavar="S1,S2,...",
                        help="seconds after subscribing at which IsMotion changes: true, false, true, ...")
    parser.add_argument("--forget-after-pulls", type=int, default=0,
                        help="forget a subscription once it has answered that many PullMessages (0: never)")
    parser.add_argument("--refuse-renew", action="store_true",
                        help="answer Renew with ActionNotSupported, as some firmwares do")
    parser.add_argument("--endpoint", default="urn:uuid:5f3c2a10-0000-4000-8000-00000000ca11")
    parser.add_argument("--answers", type=int, default=1, help="ProbeMatches sent per probe")
    options = parser.parse_args(argv)
    options.profile = options.profile or [("main", 640, 360, None), ("sub", 320, 180, None)]
    return options


def parse_profile(text):
    token, size, *url = text.split(":", 2)
    width, height = size.split("x")
    return token, int(width), int(height), url[0] if url else None


def parse_seconds(text):
    return [float(seconds) for seconds in text.split(",") if seconds]


def iso(moment):
    return moment.strftime("%Y-%m-%dT%H:%M:%S.") + f"{moment.microsecond // 1000:03d}Z"


def seconds_of(duration, default):
    match = re.fullmatch(r"PT(\d+(?:\.\d+)?)S", (duration or "").strip())
    return float(match.group(1)) if match else default


def envelope(body, header=""):
    return f'<?xml version="1.0" encoding="UTF-8"?>\n<env:Envelope {NAMESPACES}>{header}<env:Body>{body}</env:Body></env:Envelope>'


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def fault(subcode, reason):
    return envelope(f"<env:Fault><env:Code><env:Value>env:Sender</env:Value><env:Subcode><env:Value>{subcode}"
                    f"</env:Value></env:Subcode></env:Code><env:Reason><env:Text xml:lang=\"en\">{reason}"
                    "</env:Text></env:Reason></env:Fault>")


class Subscription:
    def __init__(self, camera, identity):
        self.identity = identity
        self.ends = time.monotonic() + camera.options.subscription_seconds
        self.pulls = 0
        start = time.monotonic()
        # (due on the monotonic clock, PropertyOperation, IsMotion)
        self.messages = [(start, "Initialized", False)] + [
            (start + at, "Changed", index % 2 == 0) for index, at in enumerate(camera.options.motion_at)]


class Camera:
    def __init__(self, options):
        self.options = options
        self.http_port = 0
        self.lock = threading.Lock()
        self.subscriptions = {}
        self.identities = itertools.count(1)

    def now(self):
        return datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=self.options.clock_offset)

    def scopes(self):
        quote = urllib.parse.quote
        return [f"onvif://www.onvif.org/name/{quote(self.options.name)}",
                f"onvif://www.onvif.org/hardware/{quote(self.options.hardware)}",
                "onvif://www.onvif.org/type/video_encoder", "onvif://www.onvif.org/Profile/Streaming"]

    def service_url(self, path):
        return f"http://{self.options.advertised_host}:{self.http_port}{path}"

    def authorised(self, root):
        token = root.find(f"{{{SOAP}}}Header/{{{WSSE}}}Security/{{{WSSE}}}UsernameToken")
        if token is None:
            return False
        fields = {name: token.find(f"{{{namespace}}}{name}")
                  for namespace, name in ((WSSE, "Username"), (WSSE, "Password"), (WSSE, "Nonce"), (WSU, "Created"))}
        if any(element is None or element.text is None for element in fields.values()):
            return False
        if fields["Password"].get("Type") != DIGEST_TYPE or fields["Username"].text != self.options.user:
            return False
        try:
            nonce = base64.b64decode(fields["Nonce"].text, validate=True)
            created = datetime.datetime.fromisoformat(fields["Created"].text.replace("Z", "+00:00"))
        except ValueError:
            return False
        if abs((created - self.now()).total_seconds()) > self.options.tolerance:
            print(f"onvif-device: Created {fields['Created'].text} is off the camera's clock", file=sys.stderr)
            return False
        expected = base64.b64encode(hashlib.sha1(nonce + fields["Created"].text.encode()
                                                 + self.options.password.encode()).digest()).decode()
        return expected == fields["Password"].text

    def answer(self, request):
        """(HTTP status, SOAP text) for a request body."""
        try:
            root = ElementTree.fromstring(request)
            call = root.find(f"{{{SOAP}}}Body")[0]
        except (ElementTree.ParseError, TypeError, IndexError):
            return 400, fault("ter:WellFormed", "not a SOAP request")
        operation = call.tag.rsplit("}", 1)[-1]
        print(f"onvif-device: {operation}", file=sys.stderr)
        token = call.find("{http://www.onvif.org/ver10/media/wsdl}ProfileToken")
        identity = root.find(f"{{{SOAP}}}Header/{{{SCRIPTED}}}SubscriptionId")
        named = token if token is not None else identity
        print(f"call {operation}" + (f" {named.text}" if named is not None else ""), flush=True)
        if operation == "GetSystemDateAndTime":
            return 200, self.date_and_time()
        if not self.authorised(root):
            return self.options.fault_status, fault("ter:NotAuthorized", "Sender not Authorized")
        handlers = {
            "GetCapabilities": self.capabilities,
            "GetServices": self.services,
            "GetScopes": self.get_scopes,
            "GetProfiles": self.profiles,
            "GetStreamUri": lambda: self.stream_uri(call),
        }
        if not self.options.no_events:
            handlers["CreatePullPointSubscription"] = self.create_pull_point
        subscription_handlers = {
            "PullMessages": lambda subscription: self.pull_messages(subscription, call),
            "Renew": self.renew,
            "Unsubscribe": self.unsubscribe,
        }
        if operation in subscription_handlers and not self.options.no_events:
            subscription = self.subscription(identity)
            if subscription is None:
                return 400, fault("wsrf-rw:ResourceUnknownFault", "No such subscription")
            if operation == "Renew" and self.options.refuse_renew:
                return 400, fault("ter:ActionNotSupported", "Optional Action Not Implemented")
            return 200, subscription_handlers[operation](subscription)
        if operation not in handlers or (operation == "GetCapabilities" and self.options.no_capabilities):
            return 400, fault("ter:ActionNotSupported", "Optional Action Not Implemented")
        return 200, handlers[operation]()

    def subscription(self, identity):
        """The live subscription a SubscriptionId header names, or None; an expired one is forgotten."""
        with self.lock:
            subscription = self.subscriptions.get(identity.text if identity is not None else None)
            if subscription is not None and subscription.ends < time.monotonic():
                del self.subscriptions[subscription.identity]
                return None
            return subscription

    def lifetime(self, subscription):
        now = self.now()
        ends = now + datetime.timedelta(seconds=subscription.ends - time.monotonic())
        return f"<wsnt:CurrentTime>{iso(now)}</wsnt:CurrentTime><wsnt:TerminationTime>{iso(ends)}</wsnt:TerminationTime>"

    def create_pull_point(self):
        with self.lock:
            subscription = Subscription(self, str(next(self.identities)))
            self.subscriptions[subscription.identity] = subscription
        return envelope(
            "<tev:CreatePullPointSubscriptionResponse><tev:SubscriptionReference>"
            f"<wsa:Address>{self.service_url('/onvif/subscription')}</wsa:Address><wsa:ReferenceParameters>"
            f'<dev:SubscriptionId xmlns:dev="{SCRIPTED}">{subscription.identity}</dev:SubscriptionId>'
            "</wsa:ReferenceParameters></tev:SubscriptionReference>"
            f"{self.lifetime(subscription)}</tev:CreatePullPointSubscriptionResponse>")

    def renew(self, subscription):
        subscription.ends = time.monotonic() + self.options.subscription_seconds
        return envelope(f"<wsnt:RenewResponse>{self.lifetime(subscription)}</wsnt:RenewResponse>")

    def unsubscribe(self, subscription):
        with self.lock:
            self.subscriptions.pop(subscription.identity, None)
        return envelope("<wsnt:UnsubscribeResponse/>")

    def pull_messages(self, subscription, call):
        timeout = seconds_of(call.findtext("{http://www.onvif.org/ver10/events/wsdl}Timeout"), 10)
        limit = int(call.findtext("{http://www.onvif.org/ver10/events/wsdl}MessageLimit") or 1)
        deadline = time.monotonic() + timeout
        while True:
            with self.lock:
                due = [message for message in subscription.messages if message[0] <= time.monotonic()][:limit]
                if due or time.monotonic() >= deadline or subscription.identity not in self.subscriptions:
                    subscription.messages = subscription.messages[len(due):]
                    break
            time.sleep(0.02)
        subscription.pulls += 1
        if self.options.forget_after_pulls and subscription.pulls >= self.options.forget_after_pulls:
            with self.lock:
                self.subscriptions.pop(subscription.identity, None)
        now = self.now()
        notifications = "".join(
            "<wsnt:NotificationMessage><wsnt:Topic Dialect=\"http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet\">"
            "tns1:RuleEngine/CellMotionDetector/Motion</wsnt:Topic><wsnt:Message>"
            f'<tt:Message UtcTime="{iso(now)}" PropertyOperation="{operation}"><tt:Source>'
            '<tt:SimpleItem Name="VideoSourceConfigurationToken" Value="video"/>'
            '<tt:SimpleItem Name="Rule" Value="MotionDetectorRule"/></tt:Source>'
            f'<tt:Data><tt:SimpleItem Name="IsMotion" Value="{"true" if motion else "false"}"/></tt:Data>'
            "</tt:Message></wsnt:Message></wsnt:NotificationMessage>"
            for _due, operation, motion in due)
        return envelope(f"<tev:PullMessagesResponse><tev:CurrentTime>{iso(now)}</tev:CurrentTime>"
                        f"<tev:TerminationTime>{iso(now + datetime.timedelta(seconds=subscription.ends - time.monotonic()))}"
                        f"</tev:TerminationTime>{notifications}</tev:PullMessagesResponse>")

    def date_and_time(self):
        now = self.now()
        return envelope(
            "<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:DateTimeType>Manual</tt:DateTimeType>"
            "<tt:DaylightSavings>false</tt:DaylightSavings><tt:UTCDateTime>"
            f"<tt:Time><tt:Hour>{now.hour}</tt:Hour><tt:Minute>{now.minute}</tt:Minute><tt:Second>{now.second}</tt:Second></tt:Time>"
            f"<tt:Date><tt:Year>{now.year}</tt:Year><tt:Month>{now.month}</tt:Month><tt:Day>{now.day}</tt:Day></tt:Date>"
            "</tt:UTCDateTime></tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>")

    def capabilities(self):
        return envelope(
            "<tds:GetCapabilitiesResponse><tds:Capabilities>"
            f"<tt:Device><tt:XAddr>{self.service_url('/onvif/device_service')}</tt:XAddr></tt:Device>"
            + ("" if self.options.no_events else
               f"<tt:Events><tt:XAddr>{self.service_url('/onvif/event_service')}</tt:XAddr></tt:Events>")
            + f"<tt:Media><tt:XAddr>{self.service_url('/onvif/media_service')}</tt:XAddr></tt:Media>"
            "</tds:Capabilities></tds:GetCapabilitiesResponse>")

    def services(self):
        return envelope(
            "<tds:GetServicesResponse>"
            "<tds:Service><tds:Namespace>http://www.onvif.org/ver10/device/wsdl</tds:Namespace>"
            f"<tds:XAddr>{self.service_url('/onvif/device_service')}</tds:XAddr></tds:Service>"
            "<tds:Service><tds:Namespace>http://www.onvif.org/ver10/media/wsdl</tds:Namespace>"
            f"<tds:XAddr>{self.service_url('/onvif/media_service')}</tds:XAddr></tds:Service>"
            + ("" if self.options.no_events else
               "<tds:Service><tds:Namespace>http://www.onvif.org/ver10/events/wsdl</tds:Namespace>"
               f"<tds:XAddr>{self.service_url('/onvif/event_service')}</tds:XAddr></tds:Service>")
            + "</tds:GetServicesResponse>")

    def get_scopes(self):
        items = "".join(f"<tds:Scopes><tt:ScopeDef>Fixed</tt:ScopeDef><tt:ScopeItem>{escape(scope)}</tt:ScopeItem>"
                        "</tds:Scopes>" for scope in self.scopes())
        return envelope(f"<tds:GetScopesResponse>{items}</tds:GetScopesResponse>")

    def profiles(self):
        if self.options.no_profiles:
            return envelope("<trt:GetProfilesResponse></trt:GetProfilesResponse>")
        profiles = "".join(
            f'<trt:Profiles token="{escape(token)}" fixed="true"><tt:Name>{escape(token)}Stream</tt:Name>'
            f'<tt:VideoEncoderConfiguration token="encoder_{escape(token)}"><tt:Name>encoder</tt:Name>'
            f"<tt:Encoding>H264</tt:Encoding><tt:Resolution><tt:Width>{width}</tt:Width>"
            f"<tt:Height>{height}</tt:Height></tt:Resolution></tt:VideoEncoderConfiguration></trt:Profiles>"
            for token, width, height, _url in self.options.profile)
        return envelope(f"<trt:GetProfilesResponse>{profiles}</trt:GetProfilesResponse>")

    def stream_uri(self, call):
        token = call.find("{http://www.onvif.org/ver10/media/wsdl}ProfileToken")
        named = {name: url for name, _width, _height, url in self.options.profile}
        if token is None or token.text not in named:
            return envelope("")
        url = named[token.text] or self.options.stream_url + ("" if token.text == "main" else f"?profile={token.text}")
        return envelope(f"<trt:GetStreamUriResponse><trt:MediaUri><tt:Uri>{escape(url)}</tt:Uri>"
                        "<tt:Timeout>PT0S</tt:Timeout></trt:MediaUri></trt:GetStreamUriResponse>")

    def probe_matches(self, probe):
        match = re.search(rb"<(?:\w+:)?MessageID>([^<]*)</", probe)
        if match is None or b"Probe" not in probe:
            return None
        relates_to = escape(match.group(1).decode(errors="replace"))
        return (
            '<?xml version="1.0" encoding="UTF-8"?>\n'
            '<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://www.w3.org/2003/05/soap-envelope" '
            'xmlns:wsa="http://schemas.xmlsoap.org/ws/2004/08/addressing" '
            'xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery" '
            'xmlns:dn="http://www.onvif.org/ver10/network/wsdl">'
            f"<SOAP-ENV:Header><wsa:MessageID>urn:uuid:{uuid.uuid4()}</wsa:MessageID>"
            f"<wsa:RelatesTo>{relates_to}</wsa:RelatesTo>"
            "<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action></SOAP-ENV:Header>"
            "<SOAP-ENV:Body><d:ProbeMatches><d:ProbeMatch>"
            f"<wsa:EndpointReference><wsa:Address>{escape(self.options.endpoint)}</wsa:Address></wsa:EndpointReference>"
            "<d:Types>dn:NetworkVideoTransmitter</d:Types>"
            f"<d:Scopes>{escape(' '.join(self.scopes()))}</d:Scopes>"
            f"<d:XAddrs>http://{ADDRESS}:{self.http_port}/onvif/device_service</d:XAddrs>"
            "<d:MetadataVersion>1</d:MetadataVersion></d:ProbeMatch></d:ProbeMatches></SOAP-ENV:Body>"
            "</SOAP-ENV:Envelope>").encode()


def http_handler(camera):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            status, text = camera.answer(self.rfile.read(length))
            body = text.encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/soap+xml; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *_arguments):
            pass

    return Handler


def serve_discovery(camera, udp):
    while True:
        probe, sender = udp.recvfrom(65536)
        answer = camera.probe_matches(probe)
        if answer is None:
            continue
        print(f"onvif-device: probe from {sender[0]}:{sender[1]}", file=sys.stderr)
        for _ in range(camera.options.answers):
            udp.sendto(answer, sender)


def main(argv):
    signal.signal(signal.SIGTERM, exit_quietly)
    signal.signal(signal.SIGINT, exit_quietly)
    options = parse_arguments(argv)
    camera = Camera(options)
    server = http.server.ThreadingHTTPServer((ADDRESS, 0), http_handler(camera))
    camera.http_port = server.server_address[1]
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind((ADDRESS, 0))
    threading.Thread(target=serve_discovery, args=(camera, udp), daemon=True).start()
    print(f"http://{ADDRESS}:{camera.http_port}/onvif/device_service", flush=True)
    print(f"{ADDRESS}:{udp.getsockname()[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
