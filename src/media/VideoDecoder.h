#pragma once

#include "media/AccessUnit.h"
#include "media/DecoderSelection.h"
#include "media/KeptGroups.h"
#include "media/OwnedFrame.h"
#include "media/PixelBuffer.h"
#include "media/PixelBufferConverter.h"
#include "media/VideoCodec.h"

#include <QByteArray>
#include <QList>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

struct AVFrame;
struct AVPacket;

// Decodes the access units of one stream into pictures: 8-bit YUV 4:2:0 and
// NV12 pictures keep the decoder's planes, others are converted to BGRA.
// It keeps the latest parameter sets, opens a decoder for them and replaces it
// when they change beyond what it can take, holds pictures back until a
// keyframe, and hands every picture to onFrame.
//
// While nobody watches, only keyframes are decoded, and the units since a
// recent keyframe are kept. Becoming watched decodes the kept units in full,
// showing only the newest picture, so that the stream is current again.
//
// The hardware decoder is tried first unless software is asked for. Once it
// fails, at opening or on any picture, the stream stays in software: the units
// since the newest keyframe are decoded again there, so the picture on screen
// stays until the next one. A new connection (a new decoder) tries again.
//
// Not thread-safe: decode() is called from one thread only, and onFrame runs on
// that thread, inside decode(), before decode() returns.
class VideoDecoder {
public:
    // Watched unless told otherwise.
    explicit VideoDecoder(bool watched = true, DecoderSelection selection = {});
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder &) = delete;
    VideoDecoder &operator=(const VideoDecoder &) = delete;

    std::function<void(PixelBuffer)> onFrame;
    // The decoder in use, once it is known and whenever it changes; inside decode().
    std::function<void(const DecoderUse &)> onDecoderUse;

    void decode(const AccessUnit &unit);
    void setWatched(bool watched);

    // Splits at every 00 00 01 start code, dropping the start codes and the
    // zero bytes that end each piece. Data without a start code comes back whole.
    static QList<QByteArray> splitAnnexB(const QByteArray &data);

private:
    // The codec and coded size the session was opened with.
    struct OpenedFormat {
        VideoCodec codec = VideoCodec::h264;
        QSize codedSize;
    };
    struct Pictures {
        QList<QByteArray> nalus;
        bool holdsKeyframe = false;
    };
    struct PacketDeleter {
        void operator()(AVPacket *packet) const;
    };
    using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
    using Frame = OwnedFrame;

    Pictures take(const AccessUnit &unit);
    void decodePictures(const AccessUnit &unit, const Pictures &pictures);
    void applySkipping();
    void catchUp();
    Pictures classify(const QList<QByteArray> &nalus);
    void storeIfDiffers(std::optional<QByteArray> &held, const QByteArray &nalu);
    bool passesKeyframeGate(const Pictures &pictures);
    void createSession();
    int openSession(VideoCodec sessionCodec);
    bool openHardware(VideoCodec sessionCodec);
    void adopt(std::unique_ptr<PictureDecoder> decoder);
    void announceUse();
    bool onHardware() const;
    void fallBackToSoftware(int status);
    void replayIfFellBack();
    void invalidate();
    Packet makePacket(const QList<QByteArray> &nalus) const;
    void decodePacket(const AVPacket &packet);
    void receivePictures();
    void deliver(const AVFrame &frame);

    std::optional<VideoCodec> codec;
    std::optional<QByteArray> vps;
    std::optional<QByteArray> sps;
    std::optional<QByteArray> pps;
    bool parametersChanged = false;
    std::optional<OpenedFormat> formatDescription;
    std::unique_ptr<PictureDecoder> session;
    DecoderSelection selection;
    // Set once hardware failed on this stream: it is not tried again.
    bool hardwareRefused = false;
    QString whyNotHardware;
    std::optional<DecoderUse> announcedUse;
    // The hardware decoder failed during this call: software takes over at its end.
    bool fallbackPending = false;
    bool needsKeyframe = true;
    qint64 skippedWaitingForKeyframe = 0;
    bool loggedFirstFrame = false;
    // The held parameter sets still have to reach the session: they go in front
    // of the next packet it takes.
    bool parameterSetsPending = false;
    // For the pictures that cannot keep their planes.
    PixelBufferConverter converter;
    bool watched;
    // Pictures were left undecoded, to be caught up with once watched.
    bool skippedPictures = false;
    KeptGroups kept;
    // During a catch-up, the newest picture: shown at its end.
    Frame caughtUp;
};
