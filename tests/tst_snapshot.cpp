// Snapshot files: their names, their content, and the cases that write
// nothing, each with its reason.

#include "app/Snapshot.h"
#include "media/PixelBufferConverter.h"

#include <QColorSpace>
#include <QDir>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>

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
const QString stamp = QStringLiteral(" 2024-03-05 at 14.07.09.png"); // 27 bytes: 228 are left for the name

// Files larger than `bytes` cannot be written while it lives, as on a full
// disk: the write fails with EFBIG instead of the signal that would end the test.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &previous);
        previousAction = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{ bytes, previous.rlim_max };
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousAction);
    }

private:
    rlimit previous{};
    void (*previousAction)(int) = SIG_DFL;
};

} // namespace

class TestSnapshot : public QObject {
    Q_OBJECT
private slots:
    void fileName_data();
    void fileName();
    void writesAnRGBAPNGIntoTheFolder();
    void decodedPictureIsConvertedAsBefore();
    void laterSaveInTheSameSecondReplaces();
    void savesUnderTheLongestName();
    void writesNothing_data();
    void writesNothing();
};

void TestSnapshot::fileName_data()
{
    QTest::addColumn<QString>("camera");
    QTest::addColumn<QString>("expected");
    const QString acute = QStringLiteral("e\u0301"); // two characters, one letter, 3 bytes
    const QString emoji = QStringLiteral("\U0001F4F7"); // a surrogate pair, 4 bytes
    QTest::newRow("plain") << "Porch"
                           << "Porch" + stamp;
    QTest::newRow("slash") << "Front/Back"
                           << "Front-Back" + stamp;
    QTest::newRow("climbing out") << "../../etc"
                                  << "..-..-etc" + stamp;
    QTest::newRow("control characters") << QStringLiteral("Porch\nBack\tDoor\x7f\r") << "Porch-Back-Door--" + stamp;
    QTest::newRow("exactly as long as fits") << QString(228, 'a') << QString(228, 'a') + stamp;
    QTest::newRow("300 characters") << QString(300, 'a') << QString(228, 'a') + stamp;
    QTest::newRow("two-byte letters") << QString(200, u'é') << QString(114, u'é') + stamp;
    QTest::newRow("two-byte letter across the cut") << "a" + QString(200, u'é') << "a" + QString(113, u'é') + stamp;
    QTest::newRow("surrogate pair across the cut") << "a" + emoji.repeated(100) << "a" + emoji.repeated(56) + stamp;
    QTest::newRow("accent across the cut") << "a" + acute.repeated(100) << "a" + acute.repeated(75) + stamp;
    QTest::newRow("slash in a long name") << QString(227, 'a') + "/b" << QString(227, 'a') + "-" + stamp;
}

void TestSnapshot::fileName()
{
    QFETCH(QString, camera);
    QFETCH(QString, expected);
    const QString name = snapshotFileName(camera, moment);
    QCOMPARE(name, expected);
    QVERIFY(name.toUtf8().size() <= fileNameLimitBytes);
}

void TestSnapshot::writesAnRGBAPNGIntoTheFolder()
{
    QTemporaryDir pictures;
    QCOMPARE(saveSnapshot(solidPicture(Qt::red), QStringLiteral("Porch"), moment, pictures.path()), std::nullopt);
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
    QCOMPARE(saveSnapshot(picture, QStringLiteral("Porch"), moment, pictures.path()), std::nullopt);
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
    QCOMPARE(saveSnapshot(solidPicture(Qt::red), QStringLiteral("Porch"), moment, pictures.path()), std::nullopt);
    QCOMPARE(saveSnapshot(solidPicture(Qt::blue), QStringLiteral("Porch"), moment, pictures.path()), std::nullopt);
    const QStringList files = QDir(pictures.filePath("Tovlane")).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QCOMPARE(QImage(pictures.filePath("Tovlane/" + files.first())).pixelColor(0, 0), QColor(Qt::blue));
}

// The name that used to pass the file system's limit: a 300-letter camera name.
void TestSnapshot::savesUnderTheLongestName()
{
    QTemporaryDir pictures;
    const QString camera(300, u'é');
    QCOMPARE(saveSnapshot(solidPicture(Qt::red), camera, moment, pictures.path()), std::nullopt);
    QCOMPARE(QDir(pictures.filePath("Tovlane")).entryList(QDir::Files),
             QStringList{ snapshotFileName(camera, moment) });
}

void TestSnapshot::writesNothing_data()
{
    QTest::addColumn<bool>("hasPicture");
    QTest::addColumn<QString>("blocker"); // a file made in the way
    QTest::addColumn<bool>("diskFull");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("no picture yet") << false << QString() << false << "No picture to save" << QStringList();
    QTest::newRow("a plain file named Tovlane")
        << true << "Tovlane" << false << "Can't make PICTURES/Tovlane: Not a directory" << QStringList{ "Tovlane" };
    // The folder is made; the file, no part of it, is not.
    QTest::newRow("disk full") << true << QString() << true << "File too large" << QStringList{ "Tovlane" };
}

void TestSnapshot::writesNothing()
{
    QFETCH(bool, hasPicture);
    QFETCH(QString, blocker);
    QFETCH(bool, diskFull);
    QFETCH(QString, reason);
    QFETCH(QStringList, left);
    QTemporaryDir pictures;
    if (!blocker.isEmpty()) {
        QFile file(pictures.filePath(blocker));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const std::optional<PixelBuffer> picture = hasPicture ? std::optional(solidPicture(Qt::red)) : std::nullopt;
    std::optional<QString> failure;
    {
        std::optional<FileSizeLimit> limit;
        if (diskFull)
            limit.emplace(10);
        failure = saveSnapshot(picture, QStringLiteral("Porch"), moment, pictures.path());
    }
    QVERIFY(failure);
    QCOMPARE(*failure, reason.replace("PICTURES", QFileInfo(pictures.path()).fileName()));
    QCOMPARE(QDir(pictures.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), left);
    if (left.contains("Tovlane") && blocker.isEmpty())
        QCOMPARE(QDir(pictures.filePath("Tovlane")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
}

QTEST_GUILESS_MAIN(TestSnapshot)
#include "tst_snapshot.moc"
