#pragma once

#include "media/VideoCodec.h"

#include <QString>

#include <functional>
#include <memory>

struct AVFrame;
struct AVPacket;

enum class DecoderKind { software, vaapi };

// One decoder session for one codec: packets in, pictures in memory out. The
// software decoder and the hardware one differ only in here; the stream's
// logic around them (parameter sets, keyframes, catching up) is the same.
// Statuses are libavcodec's: 0, or a negative AVERROR code.
class PictureDecoder {
public:
    virtual ~PictureDecoder() = default;

    virtual int open(VideoCodec codec) = 0;
    virtual int send(const AVPacket &packet) = 0;
    // The next picture, in the processor's memory whatever decoded it.
    virtual int receive(AVFrame &picture) = 0;
    // Forgets the pictures in flight: what comes next starts at a keyframe.
    virtual void flush() = 0;
    virtual void setKeyframesOnly(bool keyframesOnly) = 0;

    virtual DecoderKind kind() const = 0;
    // The hardware driver's own name; empty for software.
    virtual QString driver() const { return {}; }
    // Why the last failing call failed, in words; empty when its status says it all.
    virtual QString failure() const { return {}; }
};

using PictureDecoderFactory = std::function<std::unique_ptr<PictureDecoder>(DecoderKind kind)>;

// The decoders of this machine: libavcodec in software, or with VA-API.
std::unique_ptr<PictureDecoder> makePictureDecoder(DecoderKind kind);

QString decoderKindText(DecoderKind kind);
