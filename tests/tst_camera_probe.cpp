// tovlane-probe against a real RTSP server (GStreamer's), as a user runs it:
// H.264 and H.265, no authentication, Basic and Digest, a wrong password, and
// a recorded stream that the camera serves from a file in a loop.

#include "support/TestCamera.h"

#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct ProbeRun {
    int exitCode = -1;
    QList<QJsonObject> events;
    QString lastErrorLine;

    QJsonObject first(const QString &event) const
    {
        for (const QJsonObject &e : events) {
            if (e.value(QStringLiteral("event")).toString() == event)
                return e;
        }
        return {};
    }
};

ProbeRun runProbe(const QStringList &arguments, const QByteArray &input = {})
{
    QProcess probe;
    probe.start(QStringLiteral(TOVLANE_PROBE), QStringList{ QStringLiteral("--json") } + arguments);
    probe.write(input);
    probe.closeWriteChannel();
    ProbeRun run;
    if (!probe.waitForFinished(30000)) {
        probe.kill();
        probe.waitForFinished();
        return run;
    }
    run.exitCode = probe.exitCode();
    for (const QByteArray &line : probe.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty())
            run.events << QJsonDocument::fromJson(line).object();
    }
    const QList<QByteArray> errorLines = probe.readAllStandardError().trimmed().split('\n');
    run.lastErrorLine = QString::fromUtf8(errorLines.last());
    return run;
}

} // namespace

class TestCameraProbe : public QObject {
    Q_OBJECT
private slots:
    void playsTheCamera_data();
    void playsTheCamera();
    void wrongPasswordIsReported_data();
    void wrongPasswordIsReported();
    void decodesAtTheStreamSize_data();
    void decodesAtTheStreamSize();
    void playsARecordedStreamInALoop_data();
    void playsARecordedStreamInALoop();
};

void TestCameraProbe::playsTheCamera_data()
{
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("auth");
    for (const char *codec : { "h264", "h265" }) {
        for (const char *auth : { "none", "basic", "digest" })
            QTest::addRow("%s %s", codec, auth) << QString::fromLatin1(codec) << QString::fromLatin1(auth);
    }
}

void TestCameraProbe::playsTheCamera()
{
    QFETCH(QString, codec);
    QFETCH(QString, auth);
    TestCamera camera({ "--codec", codec, "--auth", auth, "--user", "admin", "--password", "s3cret pass" });
    QVERIFY(!camera.url.isEmpty());

    const ProbeRun run = runProbe({ "--user", "admin", "--password-stdin", "--duration", "2", camera.url },
                                  "s3cret pass\n");
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.first("playing").value("codec").toString(), codec == "h264" ? "H.264" : "H.265");
    const QJsonObject stats = run.first("stats");
    QVERIFY(stats.value("access_units").toInt() >= 10);
    QVERIFY(stats.value("packets").toObject().value("0").toInt() >= stats.value("access_units").toInt());
    const QJsonObject done = run.first("done");
    QVERIFY(done.value("pictures").toInt() >= 10);
    QVERIFY(done.value("latency_median_ms").toDouble() > 0);
}

void TestCameraProbe::wrongPasswordIsReported_data()
{
    QTest::addColumn<QString>("auth");
    QTest::newRow("basic") << "basic";
    QTest::newRow("digest") << "digest";
}

void TestCameraProbe::wrongPasswordIsReported()
{
    QFETCH(QString, auth);
    TestCamera camera({ "--auth", auth, "--user", "admin", "--password", "right" });
    QVERIFY(!camera.url.isEmpty());

    const ProbeRun run = runProbe({ "--user", "admin", "--password-stdin", camera.url }, "wrong\n");
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.first("failed").value("message").toString(), "Wrong username or password");
    QCOMPARE(run.lastErrorLine, "Wrong username or password");
    QVERIFY(run.first("playing").isEmpty());
}

void TestCameraProbe::decodesAtTheStreamSize_data()
{
    QTest::addColumn<QString>("codec");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("H.264 1280x720") << "h264" << 1280 << 720;
    QTest::newRow("H.265 1080x1920 portrait") << "h265" << 1080 << 1920;
}

void TestCameraProbe::decodesAtTheStreamSize()
{
    QFETCH(QString, codec);
    QFETCH(int, width);
    QFETCH(int, height);
    TestCamera camera({ "--codec", codec, "--width", QString::number(width), "--height", QString::number(height),
                        "--fps", "15" });
    QVERIFY(!camera.url.isEmpty());
    QTemporaryDir folder;
    const QString snapshot = folder.filePath("out.png");

    const ProbeRun run = runProbe({ "--frames", "30", "--snapshot", snapshot, camera.url });
    QCOMPARE(run.exitCode, 0);
    int pictures = 0;
    for (const QJsonObject &event : run.events) {
        if (event.value("event").toString() != "picture")
            continue;
        QCOMPARE(event.value("index").toInt(), pictures++);
        QCOMPARE(event.value("width").toInt(), width);
        QCOMPARE(event.value("height").toInt(), height);
    }
    QCOMPARE(pictures, 30);

    QImageReader reader(snapshot);
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    QCOMPARE(image.size(), QSize(width, height));
    QVERIFY(image.hasAlphaChannel());
    QCOMPARE(image.depth(), 32);
    // The test pattern: a white ball on black.
    QCOMPARE(image.pixelColor(2, 2), QColor(Qt::black));
    bool hasWhite = false;
    for (int y = 0; y < height && !hasWhite; y += 4) {
        for (int x = 0; x < width && !hasWhite; x += 4)
            hasWhite = qGray(image.pixel(x, y)) > 240;
    }
    QVERIFY(hasWhite);
}

void TestCameraProbe::playsARecordedStreamInALoop_data()
{
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("file");
    QTest::newRow("H.264") << "h264" << "h264-high-64x48-moving.h264";
    QTest::newRow("H.265") << "h265" << "h265-64x48-moving.h265";
}

void TestCameraProbe::playsARecordedStreamInALoop()
{
    QFETCH(QString, codec);
    QFETCH(QString, file);
    // Twelve pictures in the file: forty pictures take it round three times.
    TestCamera camera({ "--codec", codec, "--fps", "50", "--file", QStringLiteral(TOVLANE_FIXTURES "/") + file });
    QVERIFY(!camera.url.isEmpty());

    const ProbeRun run = runProbe({ "--frames", "40", camera.url });
    QCOMPARE(run.exitCode, 0);
    int pictures = 0;
    for (const QJsonObject &event : run.events) {
        if (event.value("event").toString() != "picture")
            continue;
        ++pictures;
        QCOMPARE(event.value("width").toInt(), 64);
        QCOMPARE(event.value("height").toInt(), 48);
    }
    QCOMPARE(pictures, 40);
}

QTEST_GUILESS_MAIN(TestCameraProbe)
#include "tst_camera_probe.moc"
