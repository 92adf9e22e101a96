// Snapshot files: their names, their content, and the cases that write nothing.

#include "app/Snapshot.h"

#include <QColorSpace>
#include <QDir>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

namespace {

PixelBuffer solidPicture(QColor colour)
{
    QImage image(16, 9, QImage::Format_ARGB32);
    image.fill(colour);
    return PixelBuffer::fromImage(image);
}

const QDateTime moment(QDate(2024, 3, 5), QTime(14, 7, 9));

} // namespace

class TestSnapshot : public QObject {
    Q_OBJECT
private slots:
    void fileName_data();
    void fileName();
    void writesAnRGBAPNGIntoTheFolder();
    void laterSaveInTheSameSecondReplaces();
    void writesNothing_data();
    void writesNothing();
};

void TestSnapshot::fileName_data()
{
    QTest::addColumn<QString>("camera");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "Porch" << "Porch 2024-03-05 at 14.07.09.png";
    QTest::newRow("slash") << "Front/Back" << "Front-Back 2024-03-05 at 14.07.09.png";
    QTest::newRow("climbing out") << "../../etc" << "..-..-etc 2024-03-05 at 14.07.09.png";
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
    const std::optional<PixelBuffer> picture =
        hasPicture ? std::optional(solidPicture(Qt::red)) : std::nullopt;
    QVERIFY(!saveSnapshot(picture, QStringLiteral("Porch"), moment, pictures.path()));
    QCOMPARE(QDir(pictures.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             fileInTheWay ? QStringList{ "Tovlane" } : QStringList());
}

QTEST_GUILESS_MAIN(TestSnapshot)
#include "tst_snapshot.moc"
