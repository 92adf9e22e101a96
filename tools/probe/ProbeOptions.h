#pragma once

#include "media/DecoderPreference.h"
#include "onvif/DeviceAddress.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The command line of tovlane-probe.
struct ProbeOptions {
    QString url;
    // The camera's sub-stream, played at the same time as `url` (its main stream).
    QString substreamURL;
    std::optional<QString> user;
    bool passwordFromStdin = false;
    int frames = 1;
    std::optional<double> durationSeconds;
    QString snapshotPath;
    // SHA-256 digest of the camera certificate to accept, for rtsps://.
    std::optional<QByteArray> trustedCertificate;
    DecoderPreference decoder = DecoderPreference::automatic;
    bool json = false;
    bool verbose = false;
    bool help = false;
    // ONVIF: ask the camera at this address (host or host:port) for its streams,
    QString onvifAddress;
    // or list the cameras that answer a discovery probe,
    bool discover = false;
    // sent there instead of the multicast group (for tests),
    std::optional<DeviceAddress::HostAndPort> discoveryTarget;
    // or follow the events of the camera at this address.
    QString eventsAddress;

    // With a sub-stream and no --frames or --duration: enough pictures of
    // each stream to tell its frame rate.
    static constexpr int framesForTwoStreams = 10;

    static constexpr const char *usage =
        "usage: tovlane-probe [--user NAME] [--password-stdin] [--frames N] [--duration SECONDS]\n"
        "                     [--snapshot FILE.png] [--trust SHA256] [--substream URL2]\n"
        "                     [--decoder auto|software|vaapi] [--json] [--verbose] URL\n"
        "       tovlane-probe --onvif HOST[:PORT] [--user NAME] [--password-stdin] [--json] [--verbose]\n"
        "       tovlane-probe --discover [--discover-at HOST:PORT] [--json] [--verbose]\n"
        "       tovlane-probe --onvif-events HOST[:PORT] [--user NAME] [--password-stdin]\n"
        "                     [--duration SECONDS] [--json] [--verbose]\n"
        "\n"
        "  URL                    rtsp://, rtsps:// or rtsph:// (through an HTTP tunnel) URL\n"
        "                         to play with Tovlane's client\n"
        "  --substream URL2       play the camera's sub-stream URL2 at the same time, with the\n"
        "                         same user name and password, and give each stream's codec,\n"
        "                         size and frame rate (10 pictures each unless --frames or\n"
        "                         --duration says otherwise)\n"
        "  --onvif HOST[:PORT]    ask an ONVIF camera (port 80 unless given) for its name,\n"
        "                         profiles and stream URLs\n"
        "  --onvif-events HOST[:PORT]  subscribe to an ONVIF camera's events and print each\n"
        "                         (its time, topic, source and data), until --duration ends\n"
        "                         or a signal, then unsubscribe\n"
        "  --discover             list the ONVIF cameras that answer a discovery probe within 3 s\n"
        "  --discover-at HOST:PORT  for testing: send the probe there, unicast, instead of\n"
        "                         the multicast group 239.255.255.250:3702\n"
        "  --user NAME            user name for the camera\n"
        "  --password-stdin       read the password from the first line of standard input\n"
        "  --frames N             stop after N pictures (1)\n"
        "  --duration SECONDS     play that long instead; with --onvif-events, follow the\n"
        "                         events that long\n"
        "  --snapshot FILE.png    save the last picture (the main stream's with --substream)\n"
        "  --trust SHA256         accept the rtsps:// certificate with this fingerprint\n"
        "  --decoder auto|software|vaapi  decode with VA-API where it works (auto), in\n"
        "                         software only, or with VA-API only: fail where it cannot\n"
        "  --json                 one JSON object per event\n"
        "  --verbose              add the client's log lines\n"
        "  --help                 print this text\n";

    // Absent, with the reason in `error`, when the arguments cannot be used.
    static std::optional<ProbeOptions> parse(const QStringList &arguments, QString *error);
};
