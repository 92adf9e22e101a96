#include "media/SoftwareDecoder.h"

#include "media/CodedSize.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
}

void SoftwareDecoder::ContextDeleter::operator()(AVCodecContext *context) const
{
    avcodec_free_context(&context);
}

SoftwareDecoder::SoftwareDecoder() = default;

SoftwareDecoder::~SoftwareDecoder() = default;

int SoftwareDecoder::open(VideoCodec codec)
{
    return openPrepared(codec, {});
}

int SoftwareDecoder::openPrepared(VideoCodec codec, const Preparation &prepare)
{
    context.reset();
    const AVCodec *decoder = avcodec_find_decoder(codec == VideoCodec::h264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
    if (!decoder)
        return AVERROR_DECODER_NOT_FOUND;
    std::unique_ptr<AVCodecContext, ContextDeleter> opening(avcodec_alloc_context3(decoder));
    if (!opening)
        return AVERROR(ENOMEM);
    // A picture leaves as soon as its unit is complete: no reordering delay, and
    // slice threads only, as frame threads hold back one picture per thread.
    // Pictures without a keyframe before them are shown too, once the keyframe
    // gate lets them through.
    opening->flags |= AV_CODEC_FLAG_LOW_DELAY | AV_CODEC_FLAG_OUTPUT_CORRUPT;
    opening->thread_type = FF_THREAD_SLICE;
    opening->thread_count = 0;
    // Held parameter sets reach a running context in front of the next picture
    // even when their size was refused for a new one: libavcodec checks it too.
    opening->max_pixels = maxCodedPixels;
    if (prepare) {
        if (const int status = prepare(*opening); status != 0)
            return status;
    }
    const int status = avcodec_open2(opening.get(), decoder, nullptr);
    if (status != 0)
        return status;
    context = std::move(opening);
    applySkipping();
    return 0;
}

int SoftwareDecoder::send(const AVPacket &packet)
{
    return context ? avcodec_send_packet(context.get(), &packet) : AVERROR(EINVAL);
}

int SoftwareDecoder::receive(AVFrame &picture)
{
    return context ? avcodec_receive_frame(context.get(), &picture) : AVERROR(EINVAL);
}

void SoftwareDecoder::flush()
{
    if (context)
        avcodec_flush_buffers(context.get());
}

void SoftwareDecoder::setKeyframesOnly(bool onlyKeyframes)
{
    keyframesOnly = onlyKeyframes;
    applySkipping();
}

void SoftwareDecoder::applySkipping()
{
    if (context)
        context->skip_frame = keyframesOnly ? AVDISCARD_NONKEY : AVDISCARD_DEFAULT;
}
