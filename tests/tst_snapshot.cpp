// Snapshot files: their names, their content, and the cases that write nothing.

#include "app/Snapshot.h"
#include "media/PixelBufferConverter.h"

#include <QColorSpace>
#include <QDir>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

PixelBuffer solidPicture(QColor colour)
{
    QImage image(16, 9, QImage::Format_ARGB32);
    image.fill(colour);
    return PixelBuffer::fromImage(image);
}

struct FrameDeleter {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};

// A decoded picture as the decoder hands it on: its YUV 4:2:0 planes, here a
// gradient in BT.709, and the same frame converted as the decoding thread
// converted every picture before pictures kept their planes.
std::pair<PixelBuffer, QImage> yuvPictureAndConversion()
{
    const std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    frame->width = 16;
    frame->height = 10;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->colorspace = AVCOL_SPC_BT709;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return {};
    for (int plane = 0; plane < 3; ++plane) {
        for (int y = 0; y < (plane ? 5 : 10); ++y) {
            for (int x = 0; x < (plane ? 8 : 16); ++x)
                frame->data[plane][y * frame->linesize[plane] + x] = uint8_t(16 + 10 * x + 7 * y + 40 * plane);
        }
    }
    return { PixelBuffer::referencing(*frame), PixelBufferConverter().convert(*frame).image() };
}

const QDateTime moment(QDate(2024, 3, 5), QTime(14, 7, 9));

} // namespace

class TestSnapshot : public QObject {
    Q_OBJECT
private slots:
    void fileName_data();
    void fileName();
    void writesAnRGBAPNGIntoTheFolder();
    void decodedPictureIsConvertedAsBefore();
    void laterSaveInTheSameSecondReplaces();
    void writesNothing_data();
    void writesNothing();
};

void TestSnapshot::fileName_data()
{
    QTest::addColumn<QString>("camera");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "Porch"
                           << "Porch 2024-03-05 at 14.07.09.png";
    QTest::newRow("slash") << "Front/Back"
                           << "Front-Back 2024-03-05 at 14.07.09.png";
    QTest::newRow("climbing out") << "../../etc"
                                  << "..-..-etc 2024-03-05 at 14.07.09.png";
}

void TestSnapshot::fileName()
{
    QFETCH(QString, camera);
    QTEST(snapshotFileName(camera, moment), "expected");
}

void TestSnapshot::writesAnRGBAPNGIntoTheFolder()
{
    QTemporaryDir pictures;
    QVERIFY(saveSnapshot(solidPicture(Qt::red), QStringLiteral("Porch"), moment, pictures.path()));
    QImageReader reader(pictures.filePath("Tovlane/Porch 2024-03-05 at 14.07.09.png"));
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    QCOMPARE(image.size(), QSize(16, 9));
    QVERIFY(image.hasAlphaChannel());
    QCOMPARE(image.depth(), 32);
    QCOMPARE(image.colorSpace(), QColorSpace(QColorSpace::SRgb));
    QCOMPARE(image.pixelColor(8, 4), QColor(Qt::red));
}

void TestSnapshot::decodedPictureIsConvertedAsBefore()
{
    const auto [picture, conversion] = yuvPictureAndConversion();
    QCOMPARE(picture.layout(), PixelBuffer::Layout::yuv420);
    QTemporaryDir pictures;
    QVERIFY(saveSnapshot(picture, QStringLiteral("Porch"), moment, pictures.path()));
    const QImage image(pictures.filePath("Tovlane/Porch 2024-03-05 at 14.07.09.png"));
    QCOMPARE(image.size(), conversion.size());
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(image.pixel(x, y), conversion.pixel(x, y));
    }
}

void TestSnapshot::laterSaveInTheSameSecondReplaces()
{
    QTemporaryDir pictures;
    QVERIFY(saveSnapshot(solidPicture(Qt::red), QStringLiteral("Porch"), moment, pictures.path()));
    QVERIFY(saveSnapshot(solidPicture(Qt::blue), QStringLiteral("Porch"), moment, pictures.path()));
    const QStringList files = QDir(pictures.filePath("Tovlane")).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QCOMPARE(QImage(pictures.filePath("Tovlane/" + files.first())).pixelColor(0, 0), QColor(Qt::blue));
}

void TestSnapshot::writesNothing_data()
{
    QTest::addColumn<bool>("hasPicture");
    QTest::addColumn<bool>("fileInTheWay");
    QTest::newRow("no picture yet") << false << false;
    QTest::newRow("a plain file named Tovlane") << true << true;
}

void TestSnapshot::writesNothing()
{
    QFETCH(bool, hasPicture);
    QFETCH(bool, fileInTheWay);
    QTemporaryDir pictures;
    if (fileInTheWay) {
        QFile blocker(pictures.filePath("Tovlane"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    const std::optional<PixelBuffer> picture = hasPicture ? std::optional(solidPicture(Qt::red)) : std::nullopt;
    QVERIFY(!saveSnapshot(picture, QStringLiteral("Porch"), moment, pictures.path()));
    QCOMPARE(QDir(pictures.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             fileInTheWay ? QStringList{ "Tovlane" } : QStringList());
}

QTEST_GUILESS_MAIN(TestSnapshot)
#include "tst_snapshot.moc"
