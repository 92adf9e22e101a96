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

    struct Storage;

private:
    friend class PixelBufferConverter;

    std::shared_ptr<const Storage> storage;
};

// Converts decoded frames to BGRA pictures. The scaler is kept while the frames'
// size, pixel format and colour signalling stay the same. The pixel memory of
// pictures nobody holds any more is used again, so a stream does not allocate
// (and fault in) a new picture's worth of memory for every frame.
class PixelBufferConverter {
public:
    PixelBufferConverter();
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

    // Storage returned by the last holder of a picture, on whichever thread
    // that was; taken again by the decoding thread. Shared with the pictures,
    // so it outlives the converter while any picture lives.
    struct FreeStorage;
    std::unique_ptr<PixelBuffer::Storage> reusableStorage(int width, int height);
    std::shared_ptr<const PixelBuffer::Storage> returningToPool(std::unique_ptr<PixelBuffer::Storage> storage);

    SwsContext *scaler = nullptr;
    SourceFormat scalerSource;
    std::shared_ptr<FreeStorage> freeStorage;
};
