#pragma once

#include <QImage>
#include <QtGlobal>

#include <memory>

struct AVFrame;
struct SwsContext;

// A decoded picture in 32-bit BGRA: blue, green, red and alpha bytes in memory
// order. Its pixels never change once it exists; copies share them, and the last
// copy (or image) frees them, so a picture may be handed across threads.
class PixelBuffer {
public:
    PixelBuffer() = default;
    // A picture with a copy of the image's pixels (pictures that were not decoded).
    static PixelBuffer fromImage(const QImage &image);

    bool isNull() const;
    int width() const;
    int height() const;
    qsizetype bytesPerLine() const;
    const uchar *data() const;

    // Format_ARGB32 is B, G, R, A in memory on little-endian machines, so the
    // image shows these very pixels without a copy and keeps them alive.
    QImage image() const;

private:
    friend class PixelBufferConverter;
    struct Storage;

    std::shared_ptr<const Storage> storage;
};

// Converts decoded frames to BGRA pictures. The scaler is kept while the frames'
// size, pixel format and colour signalling stay the same.
class PixelBufferConverter {
public:
    PixelBufferConverter() = default;
    ~PixelBufferConverter();
    PixelBufferConverter(const PixelBufferConverter &) = delete;
    PixelBufferConverter &operator=(const PixelBufferConverter &) = delete;

    // A null picture when the frame cannot be converted.
    PixelBuffer convert(const AVFrame &frame);

private:
    struct SourceFormat {
        int width = 0;
        int height = 0;
        int pixelFormat = -1;
        int colorSpace = 0;
        bool fullRange = false;
        bool operator==(const SourceFormat &) const = default;
    };

    static SourceFormat sourceFormat(const AVFrame &frame);
    bool prepareScaler(const SourceFormat &source);

    SwsContext *scaler = nullptr;
    SourceFormat scalerSource;
};
