#pragma once

#include "media/PictureDecoder.h"

#include <functional>
#include <memory>

struct AVCodecContext;

// libavcodec's own decoder for H.264 and H.265, tuned for live pictures: each
// leaves as soon as its unit is complete. The hardware decoder is this same
// context with a device attached before it opens.
class SoftwareDecoder : public PictureDecoder {
public:
    // Runs on the allocated context before it opens; a non-zero status stops the opening.
    using Preparation = std::function<int(AVCodecContext &context)>;

    SoftwareDecoder();
    ~SoftwareDecoder() override;
    SoftwareDecoder(const SoftwareDecoder &) = delete;
    SoftwareDecoder &operator=(const SoftwareDecoder &) = delete;

    int open(VideoCodec codec) override;
    int openPrepared(VideoCodec codec, const Preparation &prepare);
    int send(const AVPacket &packet) override;
    int receive(AVFrame &picture) override;
    void flush() override;
    void setKeyframesOnly(bool keyframesOnly) override;
    DecoderKind kind() const override { return DecoderKind::software; }

private:
    struct ContextDeleter {
        void operator()(AVCodecContext *context) const;
    };

    void applySkipping();

    std::unique_ptr<AVCodecContext, ContextDeleter> context;
    bool keyframesOnly = false;
};
