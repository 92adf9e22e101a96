#pragma once

#include "support/ClientHarness.h"

// A camera's side of an ordinary session on the stand-in connection: a
// description with an audio and an H.264 track, RTP packets in interleaved
// frames, and the walk through OPTIONS, DESCRIBE, SETUP and PLAY.

inline const QByteArray h264Description =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Stream\r\na=control:*\r\n"
    "m=audio 0 RTP/AVP 0\r\na=control:audio\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0IAHpWoKA9puAgICBA=,aM48gA==\r\n"
    "a=control:track1\r\n";

inline QByteArray rtpPacket(quint16 sequence, quint32 timestamp, bool marker, const QByteArray &payload)
{
    QByteArray packet(12, 0);
    packet[0] = char(0x80);
    packet[1] = char((marker ? 0x80 : 0) | 96);
    packet[2] = char(sequence >> 8);
    packet[3] = char(sequence);
    for (int i = 0; i < 4; ++i)
        packet[4 + i] = char(timestamp >> (24 - 8 * i));
    return packet + payload;
}

inline QByteArray interleaved(quint8 channel, const QByteArray &payload)
{
    QByteArray frame("$");
    frame.append(char(channel)).append(char(payload.size() >> 8)).append(char(payload.size()));
    return frame + payload;
}

inline const QByteArray defaultSetupHeaders =
    "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: 4F2A;timeout=60\r\n";

// Runs OPTIONS, DESCRIBE and SETUP; PLAY is the latest request afterwards.
inline void walkToPlay(FakeSetup &setup, const QByteArray &setupHeaders = defaultSetupHeaders)
{
    setup.connection->becomeReady();
    setup.answer("200 OK");
    setup.answer("200 OK", "Content-Base: rtsp://cam.local:8554/live/\r\n", h264Description);
    setup.answer("200 OK", setupHeaders);
}

inline void play(FakeSetup &setup, const QByteArray &setupHeaders = defaultSetupHeaders)
{
    walkToPlay(setup, setupHeaders);
    setup.answer("200 OK");
}
