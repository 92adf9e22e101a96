/*
 * Runs a SoftwareDecoder on a VA-API device and hands out its pictures in ordinary memory. open()
 * finds a device once and keeps it for later openings, then attaches it to the codec context
 * before that context opens. While decoding, libavcodec calls back into chooseSurfaces(), which
 * reaches this object through the context's opaque pointer. receive() takes each picture into the
 * shared surface frame, copies it out and empties the frame again. Reasons for failure gather in
 * lastFailure until the next open() clears them.
 */
#include "media/VaapiDecoder.h"

#include "media/AvErrorText.h"

#include <QDir>

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/hwcontext_vaapi.h>
}

namespace {

// Nodes are ordered by number because text order would put renderD128 before renderD99. A tail
// that is not a number counts as 0.
int renderNodeNumber(const QString &name)
{
    return name.mid(int(qstrlen("renderD"))).toInt();
}

// The device must be of the VA-API type, since hwctx is cast to that type's context without a
// check.
QString vendorOf(const AVBufferRef &device)
{
    const auto *hardware = reinterpret_cast<const AVHWDeviceContext *>(device.data);
    const auto *vaapi = static_cast<const AVVAAPIDeviceContext *>(hardware->hwctx);
    const char *vendor = vaQueryVendorString(vaapi->display);
    return vendor ? QString::fromUtf8(vendor).trimmed() : QStringLiteral("unnamed VA-API driver");
}

bool decodesWithVaapi(const AVCodec &codec)
{
    // libavcodec returns null past the last configuration, which ends the loop.
    for (int index = 0;; ++index) {
        const AVCodecHWConfig *config = avcodec_get_hw_config(&codec, index);
        if (!config)
            return false;
        if ((config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX) != 0
            && config->device_type == AV_HWDEVICE_TYPE_VAAPI)
            return true;
    }
}

} // namespace

// Drops one reference. The device itself lives on while an open codec context holds its own from
// attachDevice().
void VaapiDecoder::BufferDeleter::operator()(AVBufferRef *buffer) const
{
    av_buffer_unref(&buffer);
}

VaapiDecoder::VaapiDecoder(QString deviceFolder) : deviceFolder(std::move(deviceFolder)), surface(av_frame_alloc())
{
}

VaapiDecoder::~VaapiDecoder() = default;

QStringList VaapiDecoder::renderNodes(const QString &folder)
{
    const QDir dir(folder);
    // QDir::System is needed for device nodes, which are not regular files.
    QStringList names = dir.entryList({ QStringLiteral("renderD*") }, QDir::System | QDir::Files);
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return renderNodeNumber(a) < renderNodeNumber(b); });
    QStringList paths;
    for (const QString &name : std::as_const(names))
        paths.append(dir.filePath(name));
    return paths;
}

int VaapiDecoder::open(VideoCodec codec)
{
    lastFailure.clear();
    if (!surface)
        return AVERROR(ENOMEM);
    if (!device) {
        if (const int status = openDevice(); status != 0)
            return status;
    }
    // The preparation runs between allocation and avcodec_open2(). If it already recorded a
    // reason, that more precise one is kept below.
    const int status =
        decoder.openPrepared(codec, [this, codec](AVCodecContext &context) { return attachDevice(context, codec); });
    if (status != 0 && lastFailure.isEmpty())
        return fail(status, QStringLiteral("the decoder did not open: %1").arg(avErrorText(status)));
    return status;
}

// Asked for by path with a DRM connection only: never an X11 display, which
// is not there under Wayland and adds nothing under X11.
int VaapiDecoder::openDevice()
{
    const QStringList nodes = renderNodes(deviceFolder);
    if (nodes.isEmpty())
        return fail(AVERROR(ENODEV), QStringLiteral("no graphics device: no render node in %1").arg(deviceFolder));
    AVDictionary *options = nullptr;
    av_dict_set(&options, "connection_type", "drm", 0);
    QStringList refusals;
    int status = AVERROR(ENODEV);
    // The first node that starts wins. Refusals are collected with their errors and reported when
    // no node is left.
    for (const QString &node : nodes) {
        AVBufferRef *created = nullptr;
        status = av_hwdevice_ctx_create(&created, AV_HWDEVICE_TYPE_VAAPI, node.toLocal8Bit().constData(), options, 0);
        if (status == 0) {
            device.reset(created);
            driverName = vendorOf(*device);
            break;
        }
        refusals.append(QStringLiteral("%1 (%2)").arg(node, avErrorText(status)));
    }
    av_dict_free(&options);
    if (!device)
        return fail(status, QStringLiteral("VA-API did not start on %1").arg(refusals.join(QLatin1String(", "))));
    return 0;
}

int VaapiDecoder::attachDevice(AVCodecContext &context, VideoCodec codec)
{
    if (!decodesWithVaapi(*context.codec))
        return fail(AVERROR(ENOSYS),
                    QStringLiteral("this FFmpeg has no VA-API decoding for %1").arg(videoCodecText(codec)));
    // The context gets a reference of its own and releases it when it is freed, so device stays
    // valid for the next open().
    context.hw_device_ctx = av_buffer_ref(device.get());
    if (!context.hw_device_ctx)
        return AVERROR(ENOMEM);
    // A raw pointer to this object: the object must stay at its address as long as the context can
    // call chooseSurfaces().
    context.opaque = this;
    context.get_format = &VaapiDecoder::chooseSurfaces;
    return 0;
}

// libavcodec offers VA-API surfaces only while the driver takes the stream's
// profile; without them the stream is not for this decoder, not for a quiet
// software decode inside it.
AVPixelFormat VaapiDecoder::chooseSurfaces(AVCodecContext *context, const AVPixelFormat *formats)
{
    for (const AVPixelFormat *format = formats; *format != AV_PIX_FMT_NONE; ++format) {
        if (*format == AV_PIX_FMT_VAAPI)
            return *format;
    }
    // Runs inside a decode call, after open() has succeeded, so the reason waits in lastFailure
    // for the caller to read through failure().
    static_cast<VaapiDecoder *>(context->opaque)->lastFailure =
        QStringLiteral("the driver does not decode this stream's profile");
    return AV_PIX_FMT_NONE;
}

int VaapiDecoder::send(const AVPacket &packet)
{
    return decoder.send(packet);
}

int VaapiDecoder::receive(AVFrame &picture)
{
    const int status = decoder.receive(*surface);
    if (status < 0)
        return status;
    // The surface is released whether or not the copy worked, which gives it back to the decoder's
    // pool. After a move it is already empty and the release does nothing.
    const int copied = copyToMemory(picture);
    av_frame_unref(surface.get());
    return copied;
}

int VaapiDecoder::copyToMemory(AVFrame &picture)
{
    // A picture that is already in memory is moved, without copying pixels.
    if (surface->format != AV_PIX_FMT_VAAPI) {
        av_frame_move_ref(&picture, surface.get());
        return 0;
    }
    // The transfer brings over the pixels; timestamps and other properties need the second call.
    int status = av_hwframe_transfer_data(&picture, surface.get(), 0);
    if (status >= 0)
        status = av_frame_copy_props(&picture, surface.get());
    if (status < 0) {
        // Leaves the caller an empty frame rather than pixels without their properties.
        av_frame_unref(&picture);
        return fail(
            status,
            QStringLiteral("a picture could not be copied from the graphics card: %1").arg(avErrorText(status)));
    }
    return 0;
}

void VaapiDecoder::flush()
{
    decoder.flush();
}

void VaapiDecoder::setKeyframesOnly(bool keyframesOnly)
{
    decoder.setKeyframesOnly(keyframesOnly);
}

// Returns the status it was given, so a caller can record the reason and leave in one statement.
int VaapiDecoder::fail(int status, const QString &why)
{
    lastFailure = why;
    return status;
}
