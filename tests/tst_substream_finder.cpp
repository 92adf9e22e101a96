// "Find Sub-stream" for a camera added by its URL, against the scripted ONVIF
// camera on the loopback address: nothing sent before it is asked, the
// camera's stored user name and password in the request, the sub-stream
// written into the record while the URL stays as typed, and the sentences
// the user reads when it finds none.

#include "model/CameraStore.h"
#include "model/MemoryPasswordStorage.h"
#include "model/Settings.h"
#include "model/SubstreamFinder.h"
#include "support/LogCapture.h"
#include "support/ScriptedOnvifDevice.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString password = QStringLiteral("s3cret pass");

quint16 portOf(const QString &deviceService)
{
    return quint16(QUrl(deviceService).port());
}

// A loopback port where nothing listens.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// A camera added by URL, with its password stored, and the finder asking its
// host on the given port.
struct Fixture {
    Fixture(quint16 onvifPort, const QString &url, const QString &substream = {})
        : finder(store, SubstreamFinder::Options{ .onvifPort = onvifPort })
    {
        store.setCameras({ Camera{ id, QStringLiteral("Porch"), url, QStringLiteral("admin"), substream } });
        store.setPassword(password, id);
    }

    Camera camera() const { return store.cameras().first(); }

    QTemporaryDir directory;
    Settings settings{ directory.filePath(QStringLiteral("Tovlane.conf")) };
    MemoryPasswordStorage passwords;
    CameraStore store{ settings, passwords };
    const QUuid id = QUuid::createUuid();
    SubstreamFinder finder;
};

} // namespace

class TestSubstreamFinder : public QObject {
    Q_OBJECT
private slots:
    void fillsTheSubstreamFromTheCamera();
    void failsInPlainWords_data();
    void failsInPlainWords();
};

void TestSubstreamFinder::fillsTheSubstreamFromTheCamera()
{
    ScriptedOnvifDevice camera({ "--password", password, "--profile", "main:1920x1080", "--profile",
                                 "sub:640x360:rtsp://admin:s3cret@192.0.2.7:554/sub", "--profile", "tiny:176x144" });
    QVERIFY(!camera.deviceService.isEmpty());
    LogCapture log;
    const QString typed = QStringLiteral("rtsp://127.0.0.1:8554/Streaming/101");
    Fixture fixture(portOf(camera.deviceService), typed);
    QSignalSpy busy(&fixture.finder, &SubstreamFinder::busyChanged);
    QCoreApplication::processEvents();
    QCOMPARE(camera.calls(), QStringList());

    fixture.finder.find(uuidText(fixture.id));
    QVERIFY(fixture.finder.busy());
    QCOMPARE(fixture.finder.cameraID(), uuidText(fixture.id));
    fixture.finder.find(uuidText(fixture.id)); // pressed again while it asks
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.finder.busy(), 10000);
    QCOMPARE(busy.count(), 2);
    QCOMPARE(fixture.finder.failureText(), QString());
    QCOMPARE(fixture.camera().url, typed);
    // On the host of the URL, without the credentials the camera put in.
    QCOMPARE(fixture.camera().substream, "rtsp://127.0.0.1:554/sub");

    // The camera checked the digest of the stored password; one search, and
    // the one stream URL it needs.
    const QStringList calls = camera.calls();
    QCOMPARE(calls.filter(QStringLiteral("GetSystemDateAndTime")).size(), 1);
    QCOMPARE(calls.filter(QStringLiteral("GetStreamUri")), QStringList{ "GetStreamUri sub" });
    for (const QString &secret : { QStringLiteral("s3cret"), QStringLiteral("Nonce"), QStringLiteral("Authorization") })
        QVERIFY2(!LogCapture::text().contains(secret, Qt::CaseInsensitive), qPrintable(secret));
}

void TestSubstreamFinder::failsInPlainWords_data()
{
    QTest::addColumn<QStringList>("device"); // no device: the port is closed
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("failure"); // %1: the port asked

    const QStringList twoProfiles{ "--profile", "main:1920x1080", "--profile", "sub:640x360" };
    const QString url = QStringLiteral("rtsp://admin:%1@127.0.0.1:8554/live").arg(password);
    QTest::newRow("no answer") << QStringList() << url << "The camera did not answer over ONVIF at 127.0.0.1:%1.";
    QTest::newRow("password refused") << QStringList{ "--password", "other" } + twoProfiles << url
                                      << "The camera refused the user name or password.";
    QTest::newRow("one profile") << QStringList{ "--password", password, "--profile", "main:1920x1080" } << url
                                 << "The camera offers only one stream.";
    QTest::newRow("others too narrow") << QStringList{ "--password",     password,    "--profile",
                                                       "main:1920x1080", "--profile", "tiny:176x144" }
                                       << url << "The camera offers no second stream at least 320 pixels wide.";
    QTest::newRow("sub-stream not RTSP") << QStringList{
        "--password", password, "--profile", "main:1920x1080", "--profile", "sub:640x360:http://127.0.0.1/sub.mjpg"
    } << url << "The camera gave no RTSP URL for its smaller stream.";
    QTest::newRow("no host typed") << QStringList{ "--password", password } + twoProfiles << "rtsp://"
                                   << "Type the camera's RTSP URL above first.";
}

// The sub-stream there was stays; the password is in no sentence.
void TestSubstreamFinder::failsInPlainWords()
{
    QFETCH(QStringList, device);
    QFETCH(QString, url);
    QFETCH(QString, failure);

    std::optional<ScriptedOnvifDevice> camera;
    if (!device.isEmpty()) {
        camera.emplace(device);
        QVERIFY(!camera->deviceService.isEmpty());
    }
    const quint16 port = camera ? portOf(camera->deviceService) : closedPort();
    const QString before = QStringLiteral("rtsp://127.0.0.1:8554/before");
    Fixture fixture(port, url, before);
    fixture.finder.find(uuidText(fixture.id));
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.finder.busy(), 10000);
    QCOMPARE(fixture.finder.failureText(), failure.arg(port));
    QCOMPARE(fixture.camera().substream, before);
    QVERIFY(!fixture.finder.failureText().contains(password));
    if (url == u"rtsp://")
        QCOMPARE(camera->calls(), QStringList());
}

QTEST_GUILESS_MAIN(TestSubstreamFinder)
#include "tst_substream_finder.moc"
