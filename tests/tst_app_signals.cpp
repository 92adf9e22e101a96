// Tovlane ends on SIGTERM (logout, shutdown), SIGINT and SIGHUP as on Quit:
// the scripted camera, which keeps sending video, receives the TEARDOWN of its
// session and the process exits with status 0, in time for a session manager
// that kills after two seconds. Tovlane runs as its own process on the offscreen platform and a
// private session bus with no tray and no keyring.

#include "model/Camera.h"
#include "support/ScriptedCamera.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>

namespace {

// An interleaved RTP packet on the video channel whose NAL unit is ignored:
// unread video at exit makes the kernel reset the connection, and a TEARDOWN
// not yet out is lost with it.
QByteArray ignoredVideoPacket()
{
    QByteArray rtp(1012, '\0');
    rtp[0] = char(0x80);
    rtp[1] = char(96);
    return QByteArray("$\x00", 2) + char(rtp.size() >> 8) + char(rtp.size() & 0xff) + rtp;
}

} // namespace

class TestAppSignals : public QObject {
    Q_OBJECT
private slots:
    void endsAsOnQuit_data();
    void endsAsOnQuit();
};

void TestAppSignals::endsAsOnQuit_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void TestAppSignals::endsAsOnQuit()
{
    QFETCH(int, signalNumber);
    ScriptedCamera camera;
    QTemporaryDir config;
    const Camera porch{ QUuid::createUuid(), QStringLiteral("Porch"), camera.url(), QString() };
    {
        QSettings settings(config.filePath("Tovlane/Tovlane.ini"), QSettings::IniFormat);
        settings.setValue("cameras", encodeCameras({ porch }));
        settings.setValue("selectedCamera", uuidText(porch.id));
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", config.path());
    QProcess tovlane;
    tovlane.setProcessEnvironment(environment);
    tovlane.setProcessChannelMode(QProcess::ForwardedChannels);
    tovlane.start(QStringLiteral(TOVLANE_APP), {});
    // With "keepConnected" on by default, the camera plays from the start.
    // PLAY was asked, so the answer to SETUP, with the session, has arrived.
    QVERIFY(camera.answerPlainHandshake());
    int bursts = 0;
    QTimer video;
    QObject::connect(&video, &QTimer::timeout, [&] {
        if (camera.socket->state() != QAbstractSocket::ConnectedState)
            return;
        camera.send(ignoredVideoPacket().repeated(8));
        ++bursts;
    });
    video.start(5);
    QTRY_VERIFY(bursts >= 20); // video in flight as the signal comes

    QElapsedTimer sinceSignal;
    sinceSignal.start();
    QCOMPARE(::kill(pid_t(tovlane.processId()), signalNumber), 0);
    QVERIFY(camera.waitForRequests(5, 2000));
    QVERIFY2(camera.requests().at(4).startsWith("TEARDOWN "), qPrintable(camera.requests().join("\n--\n")));
    // Well within two seconds in a plain build; LeakSanitizer's look at the
    // end takes seconds of its own.
    QTRY_COMPARE_WITH_TIMEOUT(tovlane.state(), QProcess::NotRunning, 10000);
    QCOMPARE(tovlane.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tovlane.exitCode(), 0);
    qInfo("ended %lld ms after the signal", sinceSignal.elapsed());
    // The settings are still whole after the exit.
    QSettings settings(config.filePath("Tovlane/Tovlane.ini"), QSettings::IniFormat);
    QCOMPARE(settings.value("selectedCamera").toString(), uuidText(porch.id));
}

QTEST_GUILESS_MAIN(TestAppSignals)
#include "tst_app_signals.moc"
