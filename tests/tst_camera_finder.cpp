// Finding and adding ONVIF cameras as the settings window does it, against the
// scripted camera on the loopback address: the found list, a camera added
// with its name, stream and sub-stream URLs, user name and password and then
// selected, and the sentences the user reads when nothing answers or the
// password is wrong.

#include "model/CameraFinder.h"
#include "model/CameraStore.h"
#include "model/MemoryPasswordStorage.h"
#include "model/Settings.h"
#include "support/ScriptedOnvifDevice.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

namespace {

CameraFinder::Options discoveryAt(quint16 port)
{
    CameraFinder::Options options;
    options.discovery.target = QHostAddress::LocalHost;
    options.discovery.port = port;
    options.discovery.windowMs = 500;
    return options;
}

quint16 portOf(const QString &address)
{
    return quint16(address.sliced(address.lastIndexOf(QLatin1Char(':')) + 1).toUInt());
}

struct Fixture {
    QTemporaryDir directory;
    Settings settings{ directory.filePath(QStringLiteral("Tovlane.conf")) };
    MemoryPasswordStorage passwords;
    CameraStore store{ settings, passwords };
};

} // namespace

class TestCameraFinder : public QObject {
    Q_OBJECT
private slots:
    void addsAFoundCameraAndSelectsIt();
    void addsByTypedAddress_data();
    void addsByTypedAddress();
    void addsTheSubstream_data();
    void addsTheSubstream();
    void nothingAnswered();
};

void TestCameraFinder::addsAFoundCameraAndSelectsIt()
{
    ScriptedOnvifDevice camera(
        { "--name", "Porch", "--password", "s3cret", "--stream-url", "rtsp://127.0.0.1:8554/porch" });
    QVERIFY(!camera.discoveryAddress.isEmpty());
    Fixture fixture;
    fixture.store.setCameras({ Camera{ QUuid::createUuid(), "Old", "rtsp://10.0.0.9/", "" } });
    CameraFinder finder(fixture.store, discoveryAt(portOf(camera.discoveryAddress)));
    QCOMPARE(finder.searchResultText(), QString());

    finder.findCameras();
    QVERIFY(finder.searching());
    QTRY_VERIFY_WITH_TIMEOUT(!finder.searching(), 10000);
    QCOMPARE(finder.foundCameras().size(), 1);
    QVariantMap found = finder.foundCameras().first().toMap();
    QCOMPARE(found.value("name").toString(), "Porch");
    QCOMPARE(found.value("host").toString(), "127.0.0.1");
    QCOMPARE(found.value("address").toString(), QUrl(camera.deviceService).authority());
    QCOMPARE(found.value("known").toBool(), false);
    QCOMPARE(finder.searchResultText(), QString());

    QSignalSpy added(&finder, &CameraFinder::cameraAdded);
    finder.addCamera(found.value("address").toString(), "admin", "s3cret");
    QVERIFY(finder.adding());
    QVERIFY(added.wait(10000));
    QVERIFY(!finder.adding());
    QCOMPARE(finder.failureText(), QString());
    const Camera newest = fixture.store.cameras().last();
    QCOMPARE(added.first().first().toString(), uuidText(newest.id));
    QCOMPARE(newest.name, "Porch");
    QCOMPARE(newest.url, "rtsp://127.0.0.1:8554/porch");
    QCOMPARE(newest.username, "admin");
    // Where its ONVIF device answered, to ask it for motion later.
    QCOMPARE(newest.onvif, found.value("address").toString());
    QCOMPARE(fixture.store.password(newest.id), "s3cret");
    QCOMPARE(fixture.store.selectedID(), std::optional<QUuid>(newest.id));
    // Its stream is on the found camera's host: now it is among the cameras.
    QCOMPARE(finder.foundCameras().first().toMap().value("known").toBool(), true);
}

void TestCameraFinder::addsByTypedAddress_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("failure");

    QTest::newRow("right password") << "s3cret"
                                    << "";
    QTest::newRow("wrong password") << "guess"
                                    << "The camera refused the user name or password.";
}

void TestCameraFinder::addsByTypedAddress()
{
    QFETCH(QString, password);
    QFETCH(QString, failure);

    ScriptedOnvifDevice camera({ "--password", "s3cret", "--stream-url", "rtsp://admin:s3cret@127.0.0.1:8554/live" });
    QVERIFY(!camera.deviceService.isEmpty());
    Fixture fixture;
    // Nothing is sent to the multicast group before findCameras().
    CameraFinder finder(fixture.store, CameraFinder::Options());
    finder.addCamera(QUrl(camera.deviceService).authority(), "admin", password);
    QTRY_VERIFY_WITH_TIMEOUT(!finder.adding(), 10000);
    QCOMPARE(finder.failureText(), failure);
    QCOMPARE(fixture.store.cameras().size(), failure.isEmpty() ? 1 : 0);
    if (failure.isEmpty()) {
        // Credentials the camera put in its URL stay out of the settings.
        QCOMPARE(fixture.store.cameras().first().url, "rtsp://127.0.0.1:8554/live");
        QCOMPARE(fixture.store.cameras().first().name, "Scripted Camera");
        QCOMPARE(fixture.store.cameras().first().onvif, QUrl(camera.deviceService).authority());
    }
}

void TestCameraFinder::addsTheSubstream_data()
{
    QTest::addColumn<QStringList>("profiles");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("substream");

    const QString live = QStringLiteral("rtsp://127.0.0.1:8554/live");
    QTest::newRow("two profiles") << QStringList{ "--profile", "main:1920x1080", "--profile", "sub:640x360" } << live
                                  << live + "?profile=sub";
    QTest::newRow("three, in mixed order")
        << QStringList{ "--profile", "mid:1280x720", "--profile", "main:2560x1440", "--profile", "sub:640x360" } << live
        << live + "?profile=sub";
    QTest::newRow("sub-stream first, naming another host with credentials")
        << QStringList{ "--profile", "sub:704x576:rtsp://admin:s3cret@192.0.2.7:8554/sub", "--profile",
                        "main:1920x1080" }
        << live << "rtsp://127.0.0.1:8554/sub";
    QTest::newRow("one profile") << QStringList{ "--profile", "main:1920x1080" } << live << "";
}

void TestCameraFinder::addsTheSubstream()
{
    QFETCH(QStringList, profiles);
    QFETCH(QString, url);
    QFETCH(QString, substream);

    ScriptedOnvifDevice camera(profiles + QStringList{ "--password", "s3cret", "--stream-url", url });
    QVERIFY(!camera.deviceService.isEmpty());
    Fixture fixture;
    CameraFinder finder(fixture.store, CameraFinder::Options());
    finder.addCamera(QUrl(camera.deviceService).authority(), "admin", "s3cret");
    QTRY_VERIFY_WITH_TIMEOUT(!finder.adding(), 10000);
    QCOMPARE(finder.failureText(), QString());
    QCOMPARE(fixture.store.cameras().size(), 1);
    QCOMPARE(fixture.store.cameras().first().url, url);
    QCOMPARE(fixture.store.cameras().first().substream, substream);
    // The main stream and the sub-stream, whatever else the camera offers.
    QCOMPARE(camera.calls().filter(QStringLiteral("GetStreamUri")).size(), substream.isEmpty() ? 1 : 2);
}

void TestCameraFinder::nothingAnswered()
{
    QUdpSocket silent;
    QVERIFY(silent.bind(QHostAddress::LocalHost, 0));
    Fixture fixture;
    CameraFinder finder(fixture.store, discoveryAt(silent.localPort()));
    finder.findCameras();
    QCOMPARE(finder.searchResultText(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!finder.searching(), 10000);
    QCOMPARE(finder.foundCameras(), QVariantList());
    QCOMPARE(finder.searchResultText(), "No cameras answered. Type the camera's address instead.");

    finder.addCamera("not an address!", "admin", "x");
    QVERIFY(!finder.adding());
    QVERIFY(!finder.failureText().isEmpty());
}

QTEST_GUILESS_MAIN(TestCameraFinder)
#include "tst_camera_finder.moc"
