#pragma once

#include "media/OwnedFrame.h"
#include "media/PictureDecoder.h"
#include "media/SoftwareDecoder.h"

#include <QString>
#include <QStringList>

#include <memory>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct AVBufferRef;
struct AVCodecContext;

// libavcodec's decoder with VA-API underneath (Intel and AMD graphics): the
// first render node whose driver starts becomes the device, and each decoded
// surface is copied back to memory, as NV12 for 8-bit pictures. Any failure is
// returned with its reason in failure(), for the caller to decode in software.
class VaapiDecoder : public PictureDecoder {
public:
    explicit VaapiDecoder(QString deviceFolder = QStringLiteral("/dev/dri"));
    ~VaapiDecoder() override;
    VaapiDecoder(const VaapiDecoder &) = delete;
    VaapiDecoder &operator=(const VaapiDecoder &) = delete;

    int open(VideoCodec codec) override;
    int send(const AVPacket &packet) override;
    int receive(AVFrame &picture) override;
    void flush() override;
    void setKeyframesOnly(bool keyframesOnly) override;
    DecoderKind kind() const override { return DecoderKind::vaapi; }
    QString driver() const override { return driverName; }
    QString failure() const override { return lastFailure; }

    // The render nodes in the folder, renderD128 first.
    static QStringList renderNodes(const QString &folder);

private:
    struct BufferDeleter {
        void operator()(AVBufferRef *buffer) const;
    };

    int openDevice();
    int attachDevice(AVCodecContext &context, VideoCodec codec);
    int copyToMemory(AVFrame &picture);
    int fail(int status, const QString &why);
    static AVPixelFormat chooseSurfaces(AVCodecContext *context, const AVPixelFormat *formats);

    QString deviceFolder;
    std::unique_ptr<AVBufferRef, BufferDeleter> device;
    SoftwareDecoder decoder;
    OwnedFrame surface;
    QString driverName;
    QString lastFailure;
};
