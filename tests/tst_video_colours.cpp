// YUV pictures on a video surface, one picture pixel per window pixel, against
// the processor's conversion that snapshots use: colour bars and gradients in
// BT.601 and BT.709, limited and full range, with three planes and as NV12.
// Where the scene graph draws with OpenGL (Xvfb's software OpenGL here) the
// shader converts them and must come within 2 levels per channel; the software
// renderer (QT_QUICK_BACKEND=software, a second run of two rows) shows the
// processor's conversion itself.

#include "media/DecodeLog.h"
#include "support/AvFrames.h"
#include "support/TraceOn.h"
#include "views/VideoSurface.h"

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <mutex>

namespace {

// 8 bars of 11.25 pixels: some bar edges fall inside a chroma sample's 2x2.
constexpr QSize pictureSize(90, 50);

enum class Pattern { bars, gradient };

struct Yuv {
    int y, u, v;
};

int clampedLevel(double level)
{
    return std::clamp(qRound(level), 0, 255);
}

// The YUV samples of an RGB colour (0-1) as an encoder writes them.
Yuv encode(QColor rgb, AVColorSpace space, bool fullRange)
{
    const bool bt709 = space == AVCOL_SPC_BT709;
    const double kr = bt709 ? 0.2126 : 0.299;
    const double kb = bt709 ? 0.0722 : 0.114;
    const double y = kr * rgb.redF() + (1 - kr - kb) * rgb.greenF() + kb * rgb.blueF();
    const double u = (rgb.blueF() - y) / (2 * (1 - kb));
    const double v = (rgb.redF() - y) / (2 * (1 - kr));
    if (fullRange)
        return { clampedLevel(255 * y), clampedLevel(128 + 255 * u), clampedLevel(128 + 255 * v) };
    return { clampedLevel(16 + 219 * y), clampedLevel(128 + 224 * u), clampedLevel(128 + 224 * v) };
}

QColor barColour(int x)
{
    static const QColor bars[] = {
        Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue, Qt::black
    };
    return bars[x * 8 / pictureSize.width()];
}

// Bars: each 2x2 takes its chroma from its top-left pixel. Gradient: Y rises
// from 0 to 255 left to right, U along the chroma columns and V down the rows,
// past the limited range at both ends.
void paint(AVFrame &frame, Pattern pattern, AVColorSpace space, bool fullRange)
{
    const int width = pictureSize.width();
    const int height = pictureSize.height();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Yuv bar = encode(barColour(x), space, fullRange);
            const bool chromaSite = x % 2 == 0 && y % 2 == 0;
            uint8_t *luma = frame.data[0] + y * frame.linesize[0] + x;
            uint8_t *u = frame.data[1] + y / 2 * frame.linesize[1] + x / 2;
            uint8_t *v = frame.data[2] + y / 2 * frame.linesize[2] + x / 2;
            if (pattern == Pattern::bars) {
                *luma = uint8_t(bar.y);
                if (chromaSite) {
                    *u = uint8_t(bar.u);
                    *v = uint8_t(bar.v);
                }
            } else {
                *luma = uint8_t(x * 255 / (width - 1));
                if (chromaSite) {
                    *u = uint8_t(x / 2 * 255 / (width / 2 - 1));
                    *v = uint8_t(y / 2 * 255 / (height / 2 - 1));
                }
            }
        }
    }
}

// The pattern painted in the 4:2:0 pixel format, kept as it is or as NV12.
PixelBuffer picture(Pattern pattern, AVColorSpace space, AVColorRange range, AVPixelFormat format,
                    PixelBuffer::Layout layout)
{
    const Frame frame(av_frame_alloc());
    frame->width = pictureSize.width();
    frame->height = pictureSize.height();
    frame->format = format;
    frame->colorspace = space;
    frame->color_range = range;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return {};
    const bool fullRange = range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P;
    paint(*frame, pattern, space, fullRange);
    if (layout != PixelBuffer::Layout::nv12)
        return PixelBuffer::referencing(*frame);
    const Frame nv12 = interleavedAsNv12(*frame);
    return nv12 ? PixelBuffer::referencing(*nv12) : PixelBuffer();
}

// The decoder's lines about how pictures reach the screen.
class DrawingLog {
public:
    DrawingLog()
    {
        collected.clear();
        previous = qInstallMessageHandler(&DrawingLog::handle);
    }
    ~DrawingLog() { qInstallMessageHandler(previous); }
    DrawingLog(const DrawingLog &) = delete;
    DrawingLog &operator=(const DrawingLog &) = delete;

    const TraceOn trace;

    static QStringList lines()
    {
        const std::lock_guard locker(lock);
        return collected;
    }

private:
    // The render thread may log.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (qstrcmp(context.category, decodeLog().categoryName()) == 0 && message.startsWith("YUV pictures")) {
            const std::lock_guard locker(lock);
            collected.append(message);
        }
        if (previous)
            previous(type, context, message);
    }

    static inline std::mutex lock;
    static inline QStringList collected;
    static inline QtMessageHandler previous = nullptr;
};

// The largest difference of any channel of any pixel, and where.
struct Difference {
    int levels = 0;
    QPoint at;
};

Difference largestDifference(const QImage &shown, const QImage &expected)
{
    Difference largest;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb a = shown.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            const int levels =
                std::max({ qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b)) });
            if (levels > largest.levels)
                largest = { levels, QPoint(x, y) };
        }
    }
    return largest;
}

bool softwareRendererAsked()
{
    return qgetenv("QT_QUICK_BACKEND") == "software";
}

} // namespace

Q_DECLARE_METATYPE(Pattern)
Q_DECLARE_METATYPE(AVColorSpace)
Q_DECLARE_METATYPE(AVColorRange)
Q_DECLARE_METATYPE(AVPixelFormat)
Q_DECLARE_METATYPE(PixelBuffer::Layout)

class TestVideoColours : public QObject {
    Q_OBJECT
private slots:
    void showsTheProcessorsConversion_data();
    void showsTheProcessorsConversion();
};

void TestVideoColours::showsTheProcessorsConversion_data()
{
    QTest::addColumn<Pattern>("pattern");
    QTest::addColumn<AVColorSpace>("space");
    QTest::addColumn<AVColorRange>("range");
    QTest::addColumn<AVPixelFormat>("format");
    QTest::addColumn<PixelBuffer::Layout>("layout");
    // The surface first shows the other pattern in the other layout, as when
    // the hardware decoder gives way to the software one.
    QTest::addColumn<bool>("afterTheOtherLayout");
    // In a window of several streams, on this machine's software rasterizer.
    QTest::addColumn<bool>("paced");

    using Layout = PixelBuffer::Layout;
    for (const Layout layout : { Layout::yuv420, Layout::nv12 }) {
        const char *shape = layout == Layout::nv12 ? ", NV12" : "";
        for (const Pattern pattern : { Pattern::bars, Pattern::gradient }) {
            const char *name = pattern == Pattern::bars ? "bars" : "gradient";
            QTest::addRow("%s, BT.601, limited%s", name, shape)
                << pattern << AVCOL_SPC_SMPTE170M << AVCOL_RANGE_MPEG << AV_PIX_FMT_YUV420P << layout << false << false;
            QTest::addRow("%s, BT.601, full%s", name, shape)
                << pattern << AVCOL_SPC_BT470BG << AVCOL_RANGE_JPEG << AV_PIX_FMT_YUV420P << layout << false << false;
            QTest::addRow("%s, BT.709, limited%s", name, shape)
                << pattern << AVCOL_SPC_BT709 << AVCOL_RANGE_MPEG << AV_PIX_FMT_YUV420P << layout << false << false;
            QTest::addRow("%s, BT.709, full%s", name, shape)
                << pattern << AVCOL_SPC_BT709 << AVCOL_RANGE_JPEG << AV_PIX_FMT_YUV420P << layout << false << false;
        }
    }
    // H.264 decodes full-range pictures to the JPEG pixel format; unsignalled
    // colours are BT.601.
    QTest::newRow("bars, unsignalled, full by pixel format")
        << Pattern::bars << AVCOL_SPC_UNSPECIFIED << AVCOL_RANGE_UNSPECIFIED << AV_PIX_FMT_YUVJ420P << Layout::yuv420
        << false << false;
    QTest::newRow("gradient, BT.709, limited, NV12 after 4:2:0")
        << Pattern::gradient << AVCOL_SPC_BT709 << AVCOL_RANGE_MPEG << AV_PIX_FMT_YUV420P << Layout::nv12 << true
        << false;
    QTest::newRow("bars, BT.601, full, 4:2:0 after NV12") << Pattern::bars << AVCOL_SPC_BT470BG << AVCOL_RANGE_JPEG
                                                          << AV_PIX_FMT_YUV420P << Layout::yuv420 << true << false;
    QTest::newRow("gradient, BT.709, limited, paced") << Pattern::gradient << AVCOL_SPC_BT709 << AVCOL_RANGE_MPEG
                                                      << AV_PIX_FMT_YUV420P << Layout::yuv420 << false << true;
    QTest::newRow("bars, BT.601, full, NV12, paced") << Pattern::bars << AVCOL_SPC_BT470BG << AVCOL_RANGE_JPEG
                                                     << AV_PIX_FMT_YUV420P << Layout::nv12 << false << true;
}

void TestVideoColours::showsTheProcessorsConversion()
{
    QFETCH(Pattern, pattern);
    QFETCH(AVColorSpace, space);
    QFETCH(AVColorRange, range);
    QFETCH(AVPixelFormat, format);
    QFETCH(PixelBuffer::Layout, layout);
    QFETCH(bool, afterTheOtherLayout);
    QFETCH(bool, paced);

    const DrawingLog log;
    QQuickWindow window;
    auto *surface = new VideoSurface(window.contentItem());
    surface->setProperty("paced", paced);
    window.resize(pictureSize);
    surface->setSize(pictureSize);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.devicePixelRatio(), 1.0);

    if (afterTheOtherLayout) {
        const Pattern otherPattern = pattern == Pattern::bars ? Pattern::gradient : Pattern::bars;
        const PixelBuffer::Layout otherLayout =
            layout == PixelBuffer::Layout::nv12 ? PixelBuffer::Layout::yuv420 : PixelBuffer::Layout::nv12;
        surface->display(picture(otherPattern, space, range, format, otherLayout));
        QCOMPARE(window.grabWindow().size(), pictureSize);
    }
    const PixelBuffer shown = picture(pattern, space, range, format, layout);
    QCOMPARE(shown.layout(), layout);
    surface->display(shown);
    const QImage grabbed = window.grabWindow();
    QCOMPARE(grabbed.size(), pictureSize);
    const QImage expected = shown.image();

    const Difference largest = largestDifference(grabbed, expected);
    const QString where = QStringLiteral("%1 levels at %2,%3: shown %4, expected %5")
                              .arg(largest.levels)
                              .arg(largest.at.x())
                              .arg(largest.at.y())
                              .arg(grabbed.pixel(largest.at), 8, 16)
                              .arg(expected.pixel(largest.at), 8, 16);
    if (softwareRendererAsked() || paced) {
        QCOMPARE(window.rendererInterface()->graphicsApi(),
                 paced ? QSGRendererInterface::OpenGL : QSGRendererInterface::Software);
        QCOMPARE(DrawingLog::lines(), QStringList{ "YUV pictures converted on the processor" });
        QVERIFY2(largest.levels == 0, qPrintable(where));
    } else {
        QCOMPARE(window.rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
        QCOMPARE(DrawingLog::lines(), QStringList{ "YUV pictures converted by the graphics card" });
        QVERIFY2(largest.levels <= 2, qPrintable(where));
    }
}

QTEST_MAIN(TestVideoColours)
#include "tst_video_colours.moc"
