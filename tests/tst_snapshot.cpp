// Snapshot files: their names, their content, and the cases that write
// nothing, each with its reason; and the decoded pictures they are made of,
// in the decoders' two YUV layouts.

#include "app/Snapshot.h"
#include "media/PixelBufferConverter.h"
#include "support/AvFrames.h"

#include <QColorSpace>
#include <QDir>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>

namespace {

// Opaque by construction: the fill colour's alpha is kept in ARGB32, so the saved file's alpha
// channel can be checked even though nothing in the picture is transparent. The 16x9 size is what
// the PNG test compares against.
PixelBuffer solidPicture(QColor colour)
{
    QImage image(16, 9, QImage::Format_ARGB32);
    image.fill(colour);
    return PixelBuffer::fromImage(image);
}

// A decoded YUV 4:2:0 frame with three planes, here a gradient in BT.709.
Frame yuv420Frame(QSize size, AVColorRange range = AVCOL_RANGE_UNSPECIFIED)
{
    // Width, height and format must be set before av_frame_get_buffer(), which works out the
    // planes and their row lengths from them.
    Frame frame(av_frame_alloc());
    frame->width = size.width();
    frame->height = size.height();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->colorspace = AVCOL_SPC_BT709;
    frame->color_range = range;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    // Chroma is halved rounding up, so an odd edge still gets a sample: 15x9 gives (15 + 1) / 2 =
    // 8 by (9 + 1) / 2 = 5, the same as 16x10.
    const QSize chromaSize((size.width() + 1) / 2, (size.height() + 1) / 2);
    for (int plane = 0; plane < 3; ++plane) {
        const QSize planeSize = plane ? chromaSize : size;
        // Rows are addressed through linesize, not width, because the allocator may pad each row
        // for alignment.
        for (int y = 0; y < planeSize.height(); ++y) {
            // The offset of 40 per plane keeps U and V apart, so swapping them would change the
            // colours. At 16x10 the brightest luma sample is 16 + 10 * 15 + 7 * 9 = 229, so
            // nothing wraps in a byte.
            for (int x = 0; x < planeSize.width(); ++x)
                frame->data[plane][y * frame->linesize[plane] + x] = uint8_t(16 + 10 * x + 7 * y + 40 * plane);
        }
    }
    return frame;
}

// Builds the planar frame first and interleaves its chroma, so both layouts carry the same
// samples. A failed allocation is passed on as null, which callers check before dereferencing.
Frame nv12Frame(QSize size, AVColorRange range = AVCOL_RANGE_UNSPECIFIED)
{
    const Frame planar = yuv420Frame(size, range);
    return planar ? interleavedAsNv12(*planar) : nullptr;
}

// A decoded picture as the decoder hands it on, in the layout, and its frame
// with three planes converted as the decoding thread converted every picture
// before pictures kept their planes.
std::pair<PixelBuffer, QImage> yuvPictureAndConversion(QSize size, PixelBuffer::Layout layout)
{
    // If allocation fails the pair is empty, and the caller notices because a null image has size
    // 0x0.
    const Frame planar = yuv420Frame(size);
    if (!planar)
        return {};
    // Stays null for the planar layout, which makes the next line fall back to the planar frame.
    const Frame nv12 = layout == PixelBuffer::Layout::nv12 ? interleavedAsNv12(*planar) : nullptr;
    // The expected image comes from the planar frame even when the picture is NV12, so a mistake
    // in reading interleaved chroma cannot appear on both sides of the comparison. Both frames end
    // with this function, so the picture must hold its own reference to the planes.
    return { PixelBuffer::referencing(nv12 ? *nv12 : *planar), PixelBufferConverter().convert(*planar).image() };
}

// Month, day, minute and second have a single digit, so the expected stamp also proves the zero
// padding.
const QDateTime moment(QDate(2024, 3, 5), QTime(14, 7, 9));
const QString stamp = QStringLiteral(" 2024-03-05 at 14.07.09.png"); // 27 bytes: 228 are left for the name

// Files larger than `bytes` cannot be written while it lives, as on a full
// disk: the write fails with EFBIG instead of the signal that would end the test.
class FileSizeLimit {
public:
    // The order matters: the old limit is read first because its hard part is reused, and the
    // signal is ignored before the limit drops. The limit holds for the whole process, so keep the
    // object's life short.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &previous);
        previousAction = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. A process without privileges cannot raise a hard limit
        // again, so lowering that one would make the destructor's restore fail.
        const rlimit limit{ bytes, previous.rlim_max };
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the constructor in reverse: the limit goes back up while the signal is still ignored,
    // so no write in between can end the test.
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

// Lets the test tables hold these types: addColumn() and QFETCH() pass values through Qt's
// metatype system.
Q_DECLARE_METATYPE(PixelBuffer::Layout)
Q_DECLARE_METATYPE(AVColorRange)

class TestSnapshot : public QObject {
    Q_OBJECT
private slots:
    void fileName_data();
    void fileName();
    void writesAnRGBAPNGIntoTheFolder();
    void decodedPictureIsConvertedAsBefore_data();
    void decodedPictureIsConvertedAsBefore();
    void nv12PictureKeepsItsTwoPlanes_data();
    void nv12PictureKeepsItsTwoPlanes();
    void nv12PictureNeedsWholeChromaRows_data();
    void nv12PictureNeedsWholeChromaRows();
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
    // The dots stay; it is replacing the slashes that leaves a single file name instead of a path
    // leading out of the folder.
    QTest::newRow("climbing out") << "../../etc"
                                  << "..-..-etc" + stamp;
    // Each control character becomes its own dash and runs are not merged: DEL and the carriage
    // return at the end give two.
    QTest::newRow("control characters") << QStringLiteral("Porch\nBack\tDoor\x7f\r") << "Porch-Back-Door--" + stamp;
    QTest::newRow("exactly as long as fits") << QString(228, 'a') << QString(228, 'a') + stamp;
    QTest::newRow("300 characters") << QString(300, 'a') << QString(228, 'a') + stamp;
    // The limit counts UTF-8 bytes, not characters: 228 / 2 = 114 letters.
    QTest::newRow("two-byte letters") << QString(200, u'é') << QString(114, u'é') + stamp;
    // 1 + 113 * 2 = 227 bytes. One more letter would need 229, so a byte is left unused rather
    // than half a letter written.
    QTest::newRow("two-byte letter across the cut") << "a" + QString(200, u'é') << "a" + QString(113, u'é') + stamp;
    // 1 + 56 * 4 = 225 bytes, and the next emoji would end at 229. Cutting inside the pair would
    // leave a lone surrogate.
    QTest::newRow("surrogate pair across the cut") << "a" + emoji.repeated(100) << "a" + emoji.repeated(56) + stamp;
    // 1 + 75 * 3 = 226 bytes. The next plain e would fit in the two left, but not its accent, so
    // the letter is dropped whole.
    QTest::newRow("accent across the cut") << "a" + acute.repeated(100) << "a" + acute.repeated(75) + stamp;
    // The slash is the 228th byte: it is replaced and kept, and only the b is cut.
    QTest::newRow("slash in a long name") << QString(227, 'a') + "/b" << QString(227, 'a') + "-" + stamp;
}

void TestSnapshot::fileName()
{
    QFETCH(QString, camera);
    QFETCH(QString, expected);
    const QString name = snapshotFileName(camera, moment);
    QCOMPARE(name, expected);
    // Measured in UTF-8 because QString::size() counts UTF-16 units and would pass a name of
    // accented letters that is too long.
    QVERIFY(name.toUtf8().size() <= fileNameLimitBytes);
}

void TestSnapshot::writesAnRGBAPNGIntoTheFolder()
{
    QTemporaryDir pictures;
    // saveSnapshot() returns the reason for a failure, so nullopt means the file was written. The
    // folder inside the temporary one does not exist yet and is made by the call.
    QCOMPARE(saveSnapshot(solidPicture(Qt::red), QStringLiteral("Porch"), moment, pictures.path()), std::nullopt);
    QImageReader reader(pictures.filePath("Tovlane/Porch 2024-03-05 at 14.07.09.png"));
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    QCOMPARE(image.size(), QSize(16, 9));
    // Red is opaque, so this fails if the alpha channel is dropped for pictures that do not need
    // it.
    QVERIFY(image.hasAlphaChannel());
    QCOMPARE(image.depth(), 32);
    QCOMPARE(image.colorSpace(), QColorSpace(QColorSpace::SRgb));
    QCOMPARE(image.pixelColor(8, 4), QColor(Qt::red));
}

void TestSnapshot::decodedPictureIsConvertedAsBefore_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<PixelBuffer::Layout>("layout");
    QTest::newRow("4:2:0") << QSize(16, 10) << PixelBuffer::Layout::yuv420;
    QTest::newRow("NV12") << QSize(16, 10) << PixelBuffer::Layout::nv12;
    // With an odd size the last chroma column and row each cover a single luma column and row,
    // where a halving that rounds down would lose them.
    QTest::newRow("NV12, odd size") << QSize(15, 9) << PixelBuffer::Layout::nv12;
}

void TestSnapshot::decodedPictureIsConvertedAsBefore()
{
    QFETCH(QSize, size);
    QFETCH(PixelBuffer::Layout, layout);
    const auto [picture, conversion] = yuvPictureAndConversion(size, layout);
    // Confirms the picture still has its YUV layout here, so the conversion happens while saving.
    QCOMPARE(picture.layout(), layout);
    QCOMPARE(conversion.size(), size);
    QTemporaryDir pictures;
    QCOMPARE(saveSnapshot(picture, QStringLiteral("Porch"), moment, pictures.path()), std::nullopt);
    const QImage image(pictures.filePath("Tovlane/Porch 2024-03-05 at 14.07.09.png"));
    QCOMPARE(image.size(), conversion.size());
    // PNG is lossless, so the pixels must match exactly, without a tolerance.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(image.pixel(x, y), conversion.pixel(x, y));
    }
}

void TestSnapshot::nv12PictureKeepsItsTwoPlanes_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("chromaSize"); // in U and V pairs
    QTest::addColumn<AVColorRange>("range");
    QTest::addColumn<bool>("fullRange");
    QTest::newRow("16x10, limited") << QSize(16, 10) << QSize(8, 5) << AVCOL_RANGE_MPEG << false;
    QTest::newRow("15x9, full") << QSize(15, 9) << QSize(8, 5) << AVCOL_RANGE_JPEG << true;
    QTest::newRow("1x1, unsignalled") << QSize(1, 1) << QSize(1, 1) << AVCOL_RANGE_UNSPECIFIED << false;
}

// The decoder's own planes, held by reference, not copies.
void TestSnapshot::nv12PictureKeepsItsTwoPlanes()
{
    QFETCH(QSize, size);
    QFETCH(QSize, chromaSize);
    QFETCH(AVColorRange, range);
    QFETCH(bool, fullRange);
    const Frame frame = nv12Frame(size, range);
    QVERIFY(frame);
    const PixelBuffer picture = PixelBuffer::referencing(*frame);
    QCOMPARE(picture.layout(), PixelBuffer::Layout::nv12);
    QCOMPARE(picture.size(), size);
    QCOMPARE(picture.planeCount(), 2);
    QCOMPARE(picture.colours(), (YuvColours{ AVCOL_SPC_BT709, fullRange }));

    const PixelBuffer::Plane luma = picture.plane(0);
    // Equal addresses, not equal contents, are what prove that no plane was copied.
    QCOMPARE(luma.data, frame->data[0]);
    QCOMPARE(luma.bytesPerLine, frame->linesize[0]);
    QCOMPARE(luma.size, size);
    QCOMPARE(luma.bytesPerSample, 1);
    const PixelBuffer::Plane chroma = picture.plane(1);
    QCOMPARE(chroma.data, frame->data[1]);
    QCOMPARE(chroma.bytesPerLine, frame->linesize[1]);
    QCOMPARE(chroma.size, chromaSize);
    // One chroma sample is a U and V pair, hence two bytes, and the plane's size counts pairs: 8
    // for a row of 16 bytes.
    QCOMPARE(chroma.bytesPerSample, 2);
    // Asking past the last plane gives null data.
    QCOMPARE(picture.plane(2).data, nullptr);
}

// The graphics card counts a row's length in samples: a row must end on a
// whole U and V pair.
void TestSnapshot::nv12PictureNeedsWholeChromaRows_data()
{
    QTest::addColumn<int>("chromaBytesPerLine");
    QTest::addColumn<bool>("kept");
    QTest::newRow("rows of whole pairs, no padding") << 16 << true;
    QTest::newRow("no chroma rows") << 0 << false;
    QTest::newRow("half a pair at the end of rows") << 17 << false;
}

void TestSnapshot::nv12PictureNeedsWholeChromaRows()
{
    QFETCH(int, chromaBytesPerLine);
    QFETCH(bool, kept);
    const Frame frame = nv12Frame(QSize(16, 10));
    QVERIFY(frame);
    // Makes sure the rows really have 17 bytes, so the odd length below stays inside the allocated
    // plane.
    QVERIFY(frame->linesize[1] >= 17);
    // Changes only the recorded row length; the samples do not move. That is enough here, as the
    // test asks just whether the picture is accepted.
    frame->linesize[1] = chromaBytesPerLine;
    QCOMPARE(!PixelBuffer::referencing(*frame).isNull(), kept);
}

void TestSnapshot::laterSaveInTheSameSecondReplaces()
{
    QTemporaryDir pictures;
    QCOMPARE(saveSnapshot(solidPicture(Qt::red), QStringLiteral("Porch"), moment, pictures.path()), std::nullopt);
    // The same camera and moment give the same name, so the second save has to overwrite the first
    // instead of failing or adding a file.
    QCOMPARE(saveSnapshot(solidPicture(Qt::blue), QStringLiteral("Porch"), moment, pictures.path()), std::nullopt);
    const QStringList files = QDir(pictures.filePath("Tovlane")).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QCOMPARE(QImage(pictures.filePath("Tovlane/" + files.first())).pixelColor(0, 0), QColor(Qt::blue));
}

// The name that used to pass the file system's limit: a 300-letter camera name.
void TestSnapshot::savesUnderTheLongestName()
{
    QTemporaryDir pictures;
    // 600 bytes in UTF-8, of which the name keeps 228, or 114 letters.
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
    // Nothing is left behind, so the missing picture must be noticed before the folder is made.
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
        // The file is closed at the end of this block and stays behind, empty, where the folder
        // should go.
        QFile file(pictures.filePath(blocker));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const std::optional<PixelBuffer> picture = hasPicture ? std::optional(solidPicture(Qt::red)) : std::nullopt;
    std::optional<QString> failure;
    {
        // Ends with this block, so the limit is lifted before the results are checked.
        std::optional<FileSizeLimit> limit;
        if (diskFull)
            limit.emplace(10);
        // Ten bytes hold little more than the 8-byte PNG signature, so even this small picture
        // cannot be written whole.
        failure = saveSnapshot(picture, QStringLiteral("Porch"), moment, pictures.path());
    }
    QVERIFY(failure);
    // The temporary folder's name differs on each run, so the table has PICTURES in its place.
    QCOMPARE(*failure, reason.replace("PICTURES", QFileInfo(pictures.path()).fileName()));
    QCOMPARE(QDir(pictures.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), left);
    // Skipped when the blocker is a plain file, which has no entries. Hidden files are listed too,
    // so a temporary file left by the failed write would show.
    if (left.contains("Tovlane") && blocker.isEmpty())
        QCOMPARE(QDir(pictures.filePath("Tovlane")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
}

// A core application is enough, since QImage needs no window system.
QTEST_GUILESS_MAIN(TestSnapshot)
#include "tst_snapshot.moc"
