// Single instance, sleep/wake and the tray host over D-Bus, on a private bus
// daemon started by the test: a stand-in logind sends PrepareForSleep, two
// connections play the first and the second start of Tovlane, and a stand-in
// StatusNotifierWatcher plays a panel that starts late, waits for its host and quits.
// Also what a start's command line asks for, which picks what it asks the first.

#include "app/CommandLine.h"
#include "app/SingleInstance.h"
#include "app/SleepWatcher.h"
#include "app/TrayHostWatcher.h"

#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace {

// A private session-type bus for as long as this object lives.
class PrivateBus {
public:
    PrivateBus()
    {
        daemon.start(QStringLiteral("dbus-daemon"),
                     { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
        if (daemon.waitForReadyRead(10000))
            address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        for (const QString &name : std::as_const(names))
            QDBusConnection::disconnectFromBus(name);
        daemon.terminate();
        daemon.waitForFinished();
    }

    QDBusConnection connect(const QString &name)
    {
        names << name;
        return QDBusConnection::connectToBus(address, name);
    }

    QString address;

private:
    QProcess daemon;
    QStringList names;
};

void sendPrepareForSleep(QDBusConnection &logind, bool start)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                   QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
    signal << start;
    QVERIFY(logind.send(signal));
}

// A panel's StatusNotifierWatcher, whose host registers when the test says so.
class StandInTrayWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered MEMBER hostRegistered)

public:
    bool serveOn(QDBusConnection bus)
    {
        return bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                  QDBusConnection::ExportAllProperties | QDBusConnection::ExportAllSignals)
            && bus.registerService(TrayHostWatcher::watcherService);
    }
    void registerHost()
    {
        hostRegistered = true;
        emit StatusNotifierHostRegistered();
    }

    bool hostRegistered = false;

signals:
    void StatusNotifierHostRegistered();
};

} // namespace

class TestAppDBus : public QObject {
    Q_OBJECT
private slots:
    void init();
    void commandLine_data();
    void commandLine();
    void secondStartAsksTheFirstToShow_data();
    void secondStartAsksTheFirstToShow();
    void withoutBusEveryStartRuns();
    void followsLogindSleepAndWake();
    void followsATrayHostThatComesAndGoes();
};

void TestAppDBus::init()
{
    QTest::failOnWarning(QRegularExpression(".*"));
}

void TestAppDBus::commandLine_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<CommandLine::Request>("request");
    QTest::newRow("none") << QStringList() << CommandLine::Request::run;
    QTest::newRow("all cameras") << QStringList{ "--all-cameras" } << CommandLine::Request::allCameras;
    QTest::newRow("help") << QStringList{ "--help" } << CommandLine::Request::help;
    QTest::newRow("help wins over all cameras")
        << QStringList{ "--all-cameras", "--help" } << CommandLine::Request::help;
    QTest::newRow("unknown") << QStringList{ "--bogus" } << CommandLine::Request::badUsage;
    QTest::newRow("all cameras and unknown")
        << QStringList{ "--all-cameras", "--bogus" } << CommandLine::Request::badUsage;
}

// Both reads as main() makes them: the early one, then what QApplication left.
void TestAppDBus::commandLine()
{
    QFETCH(QStringList, options);
    QFETCH(CommandLine::Request, request);
    const QStringList arguments = QStringList{ "tovlane" } + options;
    QList<QByteArray> bytes;
    for (const QString &argument : arguments)
        bytes << argument.toUtf8();
    std::vector<char *> argv;
    for (QByteArray &argument : bytes)
        argv.push_back(argument.data());

    const CommandLine::Request early = CommandLine::early(int(argv.size()), argv.data());
    QCOMPARE(early == CommandLine::Request::run ? CommandLine::remaining(arguments) : early, request);
}

void TestAppDBus::secondStartAsksTheFirstToShow_data()
{
    QTest::addColumn<SingleInstance::Ask>("ask");
    QTest::newRow("plain start shows") << SingleInstance::Ask::show;
    QTest::newRow("all cameras") << SingleInstance::Ask::allCameras;
}

void TestAppDBus::secondStartAsksTheFirstToShow()
{
    QFETCH(SingleInstance::Ask, ask);
    PrivateBus bus;
    QVERIFY(!bus.address.isEmpty());
    SingleInstance first(bus.connect("first"));
    QSignalSpy shows(&first, &SingleInstance::showRequested);
    QSignalSpy allCameras(&first, &SingleInstance::allCamerasRequested);
    QCOMPARE(first.claim(), SingleInstance::Claim::owned);

    SingleInstance second(bus.connect("second"));
    QCOMPARE(second.claim(ask), SingleInstance::Claim::otherShown);
    QCOMPARE(shows.size(), ask == SingleInstance::Ask::show ? 1 : 0);
    QCOMPARE(allCameras.size(), ask == SingleInstance::Ask::allCameras ? 1 : 0);
}

void TestAppDBus::withoutBusEveryStartRuns()
{
    SingleInstance instance(QDBusConnection(QStringLiteral("no bus")));
    QCOMPARE(instance.claim(), SingleInstance::Claim::unchecked);

    SleepWatcher watcher(QDBusConnection(QStringLiteral("no bus")));
    QSignalSpy sleeps(&watcher, &SleepWatcher::willSleep);
    QCOMPARE(sleeps.size(), 0);
}

void TestAppDBus::followsLogindSleepAndWake()
{
    PrivateBus bus;
    QVERIFY(!bus.address.isEmpty());
    QDBusConnection logind = bus.connect("logind");
    QVERIFY(logind.registerService(QStringLiteral("org.freedesktop.login1")));
    SleepWatcher watcher(bus.connect("tovlane"));
    QSignalSpy sleeps(&watcher, &SleepWatcher::willSleep);
    QSignalSpy wakes(&watcher, &SleepWatcher::didWake);

    sendPrepareForSleep(logind, true);
    QVERIFY(sleeps.wait());
    QCOMPARE(wakes.size(), 0);
    sendPrepareForSleep(logind, false);
    QVERIFY(wakes.wait());
    QCOMPARE(sleeps.size(), 1);
}

void TestAppDBus::followsATrayHostThatComesAndGoes()
{
    PrivateBus bus;
    QVERIFY(!bus.address.isEmpty());
    TrayHostWatcher tovlane(bus.connect("tovlane"));
    QSignalSpy changes(&tovlane, &TrayHostWatcher::presentChanged);
    QVERIFY(!tovlane.isPresent());

    // A watcher whose host has not registered yet is no place for an icon.
    QDBusConnection panel = bus.connect("panel");
    StandInTrayWatcher watcher;
    QVERIFY(watcher.serveOn(panel));
    QVERIFY(!changes.wait(500));
    watcher.registerHost();
    QVERIFY(changes.wait());
    QCOMPARE(changes.takeFirst(), QVariantList{ true });
    QVERIFY(tovlane.isPresent());
    // Another start finds it at once.
    QVERIFY(TrayHostWatcher(bus.connect("later start")).isPresent());

    QVERIFY(panel.unregisterService(TrayHostWatcher::watcherService));
    QVERIFY(changes.wait());
    QCOMPARE(changes.takeFirst(), QVariantList{ false });
    QVERIFY(!tovlane.isPresent());
}

QTEST_MAIN(TestAppDBus)
#include "tst_app_dbus.moc"
