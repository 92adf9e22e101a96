// Finding and adding ONVIF cameras as the settings window does it, against the
// scripted camera on the loopback address: the found list and the rows it
// tells QML of, a camera added
// with its name, stream and sub-stream URLs, user name and password and then
// selected, and the sentences the user reads when nothing answers or the
// password is wrong.

#include "model/CameraFinder.h"
#include "model/CameraStore.h"
#include "model/FoundCameraList.h"
#include "model/MemoryPasswordStorage.h"
#include "model/Settings.h"
#include "support/ScriptedOnvifDevice.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <functional>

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

// A row's role as QML reads it, by its name.
QVariant roleOf(const QAbstractItemModel &model, int row, const QByteArray &role)
{
    return model.index(row, 0).data(model.roleNames().key(role, -1));
}

// The rows as "name hardware host address known", read by role name.
QStringList shownRows(const QAbstractItemModel &model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList fields;
        for (const QByteArray role : { "name", "hardware", "host", "address" })
            fields << roleOf(model, row, role).toString();
        fields << (roleOf(model, row, "known").toBool() ? QStringLiteral("known") : QStringLiteral("new"));
        rows << fields.join(u' ');
    }
    return rows;
}

// What the list tells its views, as "inserted 1-2", "changed 0 known" and "reset".
QStringList announcements(FoundCameraList &list, const std::function<void()> &update)
{
    QStringList lines;
    QObject context;
    QObject::connect(&list, &QAbstractItemModel::rowsInserted, &context, [&](const QModelIndex &, int first, int last) {
        lines << (first == last ? QStringLiteral("inserted %1").arg(first)
                                : QStringLiteral("inserted %1-%2").arg(first).arg(last));
    });
    QObject::connect(&list, &QAbstractItemModel::dataChanged, &context,
                     [&](const QModelIndex &first, const QModelIndex &, const QList<int> &roles) {
                         QStringList names;
                         for (int role : roles)
                             names << QString::fromUtf8(list.roleNames().value(role));
                         lines << QStringLiteral("changed %1 %2").arg(first.row()).arg(names.join(u','));
                     });
    QObject::connect(&list, &QAbstractItemModel::modelReset, &context, [&] { lines << QStringLiteral("reset"); });
    update();
    return lines;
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
    void foundListTellsTheRowsItTouches_data();
    void foundListTellsTheRowsItTouches();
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
    QAbstractItemModelTester tester(finder.foundCameras(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QAbstractItemModel &found = *finder.foundCameras();
    const QString address = QUrl(camera.deviceService).authority();
    QCOMPARE(found.rowCount(), 1);
    QCOMPARE(roleOf(found, 0, "name").toString(), "Porch");
    QCOMPARE(roleOf(found, 0, "host").toString(), "127.0.0.1");
    QCOMPARE(roleOf(found, 0, "address").toString(), address);
    QCOMPARE(roleOf(found, 0, "known").toBool(), false);
    QCOMPARE(finder.searchResultText(), QString());

    QSignalSpy added(&finder, &CameraFinder::cameraAdded);
    finder.addCamera(address, "admin", "s3cret");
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
    QCOMPARE(newest.onvif, address);
    QCOMPARE(fixture.store.password(newest.id), "s3cret");
    QCOMPARE(fixture.store.selectedID(), std::optional<QUuid>(newest.id));
    // Its stream is on the found camera's host: now it is among the cameras,
    // until it goes.
    QCOMPARE(roleOf(found, 0, "known").toBool(), true);
    QSignalSpy changes(&found, &QAbstractItemModel::dataChanged);
    fixture.store.remove(newest.id);
    QCOMPARE(roleOf(found, 0, "known").toBool(), false);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.first().at(2).value<QList<int>>(), QList<int>{ FoundCameraList::KnownRole });

    // A new search starts the list over.
    finder.findCameras();
    QCOMPARE(found.rowCount(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!finder.searching(), 10000);
    QCOMPARE(found.rowCount(), 1);
    QCOMPARE(roleOf(found, 0, "known").toBool(), false);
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
    QCOMPARE(finder.foundCameras()->rowCount(), 0);
    QCOMPARE(finder.searchResultText(), "No cameras answered. Type the camera's address instead.");

    finder.addCamera("not an address!", "admin", "x");
    QVERIFY(!finder.adding());
    QVERIFY(!finder.failureText().isEmpty());
}

void TestCameraFinder::foundListTellsTheRowsItTouches_data()
{
    QTest::addColumn<QList<FoundCamera>>("before");
    QTest::addColumn<QList<FoundCamera>>("after");
    QTest::addColumn<QStringList>("announced");

    const FoundCamera porch{ "Porch", "HD-1", "10.0.0.5", "10.0.0.5", false };
    const FoundCamera gate{ "", "HD-2", "10.0.0.6", "10.0.0.6:8080", false };
    FoundCamera knownGate = gate;
    knownGate.known = true;
    FoundCamera knownPorch = porch;
    knownPorch.known = true;
    using Cameras = QList<FoundCamera>;
    QTest::newRow("first answers") << Cameras{} << Cameras{ porch, gate } << QStringList{ "inserted 0-1" };
    QTest::newRow("another answer") << Cameras{ porch } << Cameras{ porch, gate } << QStringList{ "inserted 1" };
    QTest::newRow("one becomes known") << Cameras{ porch, gate } << Cameras{ porch, knownGate }
                                       << QStringList{ "changed 1 known" };
    QTest::newRow("known, and another answer")
        << Cameras{ porch } << Cameras{ knownPorch, gate } << QStringList{ "changed 0 known", "inserted 1" };
    QTest::newRow("nothing new") << Cameras{ porch, gate } << Cameras{ porch, gate } << QStringList{};
    QTest::newRow("a new search") << Cameras{ porch, gate } << Cameras{} << QStringList{ "reset" };
    QTest::newRow("another order") << Cameras{ porch, gate } << Cameras{ gate, porch } << QStringList{ "reset" };
}

// The list QML shows keeps its rows as answers come in and cameras are added.
void TestCameraFinder::foundListTellsTheRowsItTouches()
{
    QFETCH(QList<FoundCamera>, before);
    QFETCH(QList<FoundCamera>, after);
    QFETCH(QStringList, announced);
    FoundCameraList list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    list.update(before);

    QCOMPARE(announcements(list, [&] { list.update(after); }), announced);
    QStringList expected;
    for (const FoundCamera &camera : after)
        expected << QStringList{ camera.name, camera.hardware, camera.host, camera.address,
                                 camera.known ? QStringLiteral("known") : QStringLiteral("new") }
                        .join(u' ');
    QCOMPARE(shownRows(list), expected);
}

QTEST_GUILESS_MAIN(TestCameraFinder)
#include "tst_camera_finder.moc"
